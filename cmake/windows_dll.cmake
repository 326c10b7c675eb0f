# ZVRPAK00.dll: the library in the form Windows printer drivers load it.
#
# Built with MinGW-w64 (cmake/toolchain-*-w64-mingw32.cmake), for 32- and
# 64-bit Windows from the same sources:
#   - the seven functions exported by plain name at fixed ordinals, from
#     src/api/ZVRPAK00.def (3 and 4 stay empty, nothing else is exported);
#   - no C or C++ runtime at all: the library calls no operating-system
#     service and needs no start-up code, so it links without start files
#     or default libraries, with DllMain as its entry point, libgcc for the
#     compiler's helpers (64-bit division on i686, stack probes) and
#     msvcrt.dll for the memcpy/memset the compiler emits;
#   - an import library written by dlltool from the same table, so that
#     callers compiled against include/zvrpak.h (stdcall, decorated names on
#     i686) link against the plain exports.
# Test programs link the C++ runtime statically (the toolchain's -static),
# sit next to the DLL in bin/, and run under Wine.
if(NOT WIN32)
  return()
endif()
if(NOT CMAKE_DLLTOOL)
  message(FATAL_ERROR "no dlltool found beside ${CMAKE_C_COMPILER}: ZVRPAK00.dll's import library needs it")
endif()

# Programs and DLLs side by side, where the loader looks first.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
get_property(targets DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
foreach(target ${targets})
  get_target_property(type ${target} TYPE)
  if(type MATCHES "SHARED_LIBRARY|EXECUTABLE")
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endif()
endforeach()

set_target_properties(zvrpak PROPERTIES
  OUTPUT_NAME ZVRPAK00
  PREFIX ""
  IMPORT_PREFIX "lib"
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

# The table names its exports with their 32-bit stdcall decoration (@N, the
# bytes of arguments the callee removes); the 64-bit table is the same
# without it.
set(ZV_DEF_SOURCE ${PROJECT_SOURCE_DIR}/src/api/ZVRPAK00.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZV_DEF_SOURCE})
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ZV_DEF_FILE ${ZV_DEF_SOURCE})
  set(ZV_DLL_ENTRY _DllMain@12)
  set(ZV_DLL_KILL_AT -Wl,--kill-at)
else()
  file(READ ${ZV_DEF_SOURCE} table)
  string(REGEX REPLACE "([A-Za-z]+)@[0-9]+" "\\1" table "${table}")
  set(ZV_DEF_FILE ${CMAKE_BINARY_DIR}/ZVRPAK00.def)
  file(CONFIGURE OUTPUT ${ZV_DEF_FILE} CONTENT "${table}" @ONLY)
  set(ZV_DLL_ENTRY DllMain)
  set(ZV_DLL_KILL_AT "")
endif()

target_sources(zvrpak PRIVATE ${ZV_DEF_FILE})
target_link_options(zvrpak PRIVATE
  -nostdlib -s -Wl,--entry,${ZV_DLL_ENTRY} -Wl,--subsystem,windows ${ZV_DLL_KILL_AT})
target_link_libraries(zvrpak PRIVATE gcc msvcrt)
set_target_properties(zvrpak PROPERTIES LINK_DEPENDS ${ZV_DEF_FILE})

# ld's own import library names the imports as exported, without @N, which
# a stdcall caller cannot link against; dlltool -k keeps the decorated
# symbols and strips the suffix only from the name it imports.
add_custom_command(TARGET zvrpak POST_BUILD
  COMMAND ${CMAKE_DLLTOOL} -k -d ${ZV_DEF_FILE} -D ZVRPAK00.dll -l $<TARGET_LINKER_FILE:zvrpak>
  COMMENT "Writing the import library of ZVRPAK00.dll"
  VERBATIM)

# Programs run under Wine, in a prefix of their own (so that a build never
# depends on or disturbs ~/.wine), one for both targets: a 64-bit prefix runs
# 32-bit programs too, and creating one takes ten seconds or more. They run
# through a small script that keeps Wine's server up for 30 s after the last
# program ends, so that test after test does not boot Wine anew (under 0.1 s
# a test instead of about one). A server it starts gets Wine's own
# background processes started away from the caller's output, which a test
# runner would otherwise wait on until they end; the lock keeps programs
# started at the same moment from racing to do it.
set(ZV_WINE_PREFIX ${PROJECT_SOURCE_DIR}/build/wine-prefix CACHE PATH "Wine prefix in which the test programs run")
find_program(ZV_WINE wine)
find_program(ZV_WINESERVER wineserver)
find_program(ZV_FLOCK flock)
if(ZV_WINE AND ZV_WINESERVER AND ZV_FLOCK)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/wine-run.in CONTENT [[#!/bin/sh
# Runs a Windows program under Wine, in the build's prefix.
export WINEPREFIX='@ZV_WINE_PREFIX@' WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
mkdir -p "$WINEPREFIX"
exec 9>"$WINEPREFIX/.wine-run.lock"
'@ZV_FLOCK@' 9
if '@ZV_WINESERVER@' -p30 </dev/null >/dev/null 2>&1 9>&-; then
  '@ZV_WINE@' cmd /c exit </dev/null >/dev/null 2>&1 9>&-
fi
exec 9>&-
exec '@ZV_WINE@' "$@"
]] @ONLY)
  file(COPY_FILE ${CMAKE_BINARY_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run ONLY_IF_DIFFERENT)
  file(CHMOD ${CMAKE_BINARY_DIR}/wine-run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
else()
  # The programs are built all the same; their tests are listed only when
  # ctest runs (and need Wine then).
  message(STATUS "Wine not found: the test programs are built but cannot run (apt-get install wine wine32:i386)")
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()

# GoogleTest is cross-built from Debian's sources (package googletest)
# inside the build, once per target; the tests' find_package(GTest) is
# redirected to it.
if(ZV_BUILD_TESTS)
  set(ZV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to cross-build")
  if(NOT EXISTS ${ZV_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "no GoogleTest sources in ${ZV_GTEST_SOURCE_DIR} (apt-get install googletest)")
  endif()
  include(FetchContent)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  FetchContent_Declare(GTest SOURCE_DIR ${ZV_GTEST_SOURCE_DIR} OVERRIDE_FIND_PACKAGE)
  FetchContent_MakeAvailable(GTest)

  # GoogleTest itself need not be fast.
  target_compile_options(gtest PRIVATE -O1)
  target_compile_options(gtest_main PRIVATE -O1)

  # Creating the Wine prefix takes ten seconds or more: it is done once,
  # before the first test program is run to list its tests.
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    add_custom_command(OUTPUT ${ZV_WINE_PREFIX}/system.reg
      COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
      COMMAND ${CMAKE_COMMAND} -E touch ${ZV_WINE_PREFIX}/system.reg
      COMMENT "Creating the Wine prefix ${ZV_WINE_PREFIX}"
      VERBATIM)
    add_custom_target(zv_wine_prefix DEPENDS ${ZV_WINE_PREFIX}/system.reg)
  endif()

  # Once every directory is read: each program waits for the prefix, and
  # each test program under tests/ has GoogleTest's header precompiled,
  # which saves a quarter of what cross-building the suite costs.
  function(zv_windows_programs directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      get_target_property(libraries ${target} LINK_LIBRARIES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      if(type STREQUAL "EXECUTABLE")
        if(TARGET zv_wine_prefix)
          add_dependencies(${target} zv_wine_prefix)
        endif()
        if(source_dir MATCHES "^${PROJECT_SOURCE_DIR}/tests" AND "GTest::gtest" IN_LIST libraries)
          target_precompile_headers(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>)
        endif()
      endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory ${subdirectories})
      zv_windows_programs(${subdirectory})
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zv_windows_programs ${PROJECT_SOURCE_DIR})
endif()
