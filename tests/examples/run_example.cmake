# One round trip through the examples: writes a test bitmap, compresses it
# with compress_bmp, decodes it with decode_zvr and compares the pixels.
# EMULATOR, when set, runs the programs (Wine for the Windows builds).
include(${CMAKE_CURRENT_LIST_DIR}/../run_checked.cmake)

file(MAKE_DIRECTORY ${WORK_DIR})
run(${EMULATOR} ${IMAGES} write ${BITS} ${WIDTH} ${HEIGHT} ${ORDER} ${WORK_DIR}/input.bmp)
run(${EMULATOR} ${COMPRESS} ${WORK_DIR}/input.bmp ${METHOD} ${WORK_DIR}/image.zvr)
run(${EMULATOR} ${DECODE} ${WORK_DIR}/image.zvr ${WORK_DIR}/decoded.bmp)
run(${EMULATOR} ${IMAGES} compare ${WORK_DIR}/input.bmp ${WORK_DIR}/decoded.bmp ${FIDELITY})
