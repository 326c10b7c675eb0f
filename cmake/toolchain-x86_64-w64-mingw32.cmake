# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix-threads
# variant, which GoogleTest's threads need). Programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ZV_MINGW_TRIPLET x86_64-w64-mingw32)

include(${CMAKE_CURRENT_LIST_DIR}/windows_toolchain.cmake)
