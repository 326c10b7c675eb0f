# What both MinGW-w64 toolchain files share; ZV_MINGW_TRIPLET names the
# target (i686-w64-mingw32 or x86_64-w64-mingw32).
#
# The compilers are Debian's posix-threads variant (`-posix` suffix): the
# win32-threads one has no std::thread, which GoogleTest and the tests use.
# Test programs run under Wine, in a prefix of their own so that a build
# never depends on (or disturbs) the user's ~/.wine; ZV_WINE_PREFIX moves it.
set(CMAKE_C_COMPILER ${ZV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZV_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ZV_MINGW_TRIPLET}-ar CACHE FILEPATH "archiver")
set(CMAKE_RANLIB ${ZV_MINGW_TRIPLET}-ranlib CACHE FILEPATH "ranlib")
set(ZV_DLLTOOL ${ZV_MINGW_TRIPLET}-dlltool CACHE FILEPATH "dlltool, which writes the import library")
set(ZV_OBJDUMP ${ZV_MINGW_TRIPLET}-objdump CACHE FILEPATH "objdump, which reads the export table")
set(ZV_NM ${ZV_MINGW_TRIPLET}-nm CACHE FILEPATH "nm, which reads the import library")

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

# Test programs run under Wine (cmake/windows_dll.cmake). One prefix serves
# both targets (a 64-bit prefix runs 32-bit programs too): creating one takes
# ten seconds or more, running a program in it a tenth.
get_filename_component(ZV_WINE_PREFIX_DEFAULT ${CMAKE_CURRENT_LIST_DIR}/../build/wine-prefix ABSOLUTE)
set(ZV_WINE_PREFIX ${ZV_WINE_PREFIX_DEFAULT} CACHE PATH "Wine prefix in which the test programs run")
