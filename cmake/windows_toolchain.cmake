# What both MinGW-w64 toolchain files share; ZV_MINGW_TRIPLET names the
# target (i686-w64-mingw32 or x86_64-w64-mingw32).
#
# The compilers are Debian's posix-threads variant (`-posix` suffix): the
# win32-threads one has no std::thread, which GoogleTest and the tests use.
# CMake finds the matching binutils (ar, dlltool, objdump, nm) by the prefix.
# Test programs run under Wine (cmake/windows_dll.cmake).
set(CMAKE_C_COMPILER ${ZV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZV_MINGW_TRIPLET}-windres)

# Programs and DLLs carry their C++ runtime (libstdc++, libgcc, winpthread)
# inside, so they run without MinGW's DLLs beside them. ZVRPAK00.dll itself
# links no runtime at all (cmake/windows_dll.cmake).
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH /usr/${ZV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

