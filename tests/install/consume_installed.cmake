# Installs BUILD_DIR into WORK_DIR/prefix, then builds and runs the consumer
# in CONSUMER_DIR against it: MODE find_package configures it with CMake
# (shared and static targets), MODE pkg-config compiles it with the flags of
# zvrpak.pc and zvrpak_decode.pc.
include(${CMAKE_CURRENT_LIST_DIR}/../run_checked.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Nothing but the libraries, their headers and package files is installed.
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
foreach(file ${installed})
  if(NOT file MATCHES "^include/zvrpak(_bound|_decode)?\\.h$|/libzvrpak(_decode)?\\.(a|so[.0-9]*)$|/cmake/zvrpak/|/pkgconfig/zvrpak(_decode)?\\.pc$")
    message(FATAL_ERROR "unexpected file installed: ${file}")
  endif()
endforeach()

if(MODE STREQUAL "find_package")
  run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix})
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
  run(${WORK_DIR}/build/consumer_shared)
  run(${WORK_DIR}/build/consumer_static)
else()
  find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
  file(GLOB_RECURSE pc_files ${prefix}/zvrpak.pc)
  get_filename_component(pc_dir "${pc_files}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs zvrpak zvrpak_decode
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config does not find zvrpak and zvrpak_decode in ${pc_dir}")
  endif()
  execute_process(COMMAND ${PKG_CONFIG} --variable=libdir zvrpak
                  OUTPUT_VARIABLE libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${CONSUMER_DIR}/consumer.c ${flags}
      -Wl,-rpath,${libdir} -o ${WORK_DIR}/consumer)
  run(${WORK_DIR}/consumer)
endif()
