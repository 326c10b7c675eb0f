# Cross-compiles for 32-bit Windows with Debian's MinGW-w64 (the posix-threads
# variant, which GoogleTest's threads need). Programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZV_MINGW_TRIPLET i686-w64-mingw32)

# Every Windows release since 8 requires SSE2, so the 32-bit DLL uses the
# SSE2 paths too (the compiler's i686 default has none). Callers may still
# enter with any 4-byte-aligned stack: functions that keep SSE2 values on
# the stack realign it themselves (MinGW's i686 default, checked by the ABI
# test at every misalignment).
set(CMAKE_C_FLAGS_INIT -msse2)
set(CMAKE_CXX_FLAGS_INIT -msse2)

include(${CMAKE_CURRENT_LIST_DIR}/windows_toolchain.cmake)
