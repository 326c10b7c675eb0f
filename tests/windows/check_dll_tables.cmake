# Reads ZVRPAK00.dll's tables with objdump -p and compares them with what
# callers rely on:
#   - exports: the seven functions by plain name at ordinals 1, 2, 5 to 9
#     (3 and 4 empty), nothing else, no forwarders, module name ZVRPAK00.dll;
#   - imports: only the memory functions the compiler emits, from msvcrt.dll
#     (no C or C++ runtime DLL, no operating-system function);
#   - the import library: exactly the seven functions, under the names a
#     caller compiled against zvrpak.h references (stdcall @N on 32 bits).
# Arguments: DLL, IMPORT_LIBRARY, OBJDUMP, NM, BITS (4 or 8).
cmake_minimum_required(VERSION 3.25)
set(expected_exports
    1 ZVGetCompressBufferSize 24
    2 ZVCompressImage 44
    5 ZVExpandRLE 12
    6 ZVCompressBitsImage 56
    7 ZVCompressGlyph 20
    8 ZVExpandBitsRLE 44
    9 ZVGetCompressBitsBufferSize 36)
set(allowed_imports msvcrt.dll:memcpy msvcrt.dll:memmove msvcrt.dll:memset msvcrt.dll:memcmp)

set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()
string(REPLACE ";" "," dump "${dump}")
string(REGEX MATCHALL "[^\n]*\n" lines "${dump}")

set(section "")
set(base "")
set(exports "")
set(imports "")
set(module "")
set(dll "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line MATCHES "^The Export Tables")
    set(section exports)
  elseif(line MATCHES "^The Import Tables")
    set(section imports)
  elseif(line MATCHES "^The Function Table|^PE File Base Relocations|^There is a first thunk")
    set(section "")
  elseif(section STREQUAL "exports")
    if(line MATCHES "^Name[ \t]+[0-9a-fA-F]+ (.+)$")
      set(module ${CMAKE_MATCH_1})
    elseif(line MATCHES "Ordinal Base ([0-9]+)")
      set(base ${CMAKE_MATCH_1})
    elseif(line MATCHES "\\+base\\[ *([0-9]+)\\] +[0-9a-fA-F]+ +(.+)$")
      if(NOT CMAKE_MATCH_2 STREQUAL "Export RVA")
        fail("ordinal ${CMAKE_MATCH_1} is a ${CMAKE_MATCH_2}")
      endif()
    elseif(line MATCHES "^\\[ *([0-9]+)\\] ([^ ]+)$" AND NOT base STREQUAL "")
      math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
      list(APPEND exports "${ordinal}:${CMAKE_MATCH_2}")
    endif()
  elseif(section STREQUAL "imports")
    if(line MATCHES "^DLL Name: (.+)$")
      string(TOLOWER "${CMAKE_MATCH_1}" dll)
    elseif(line MATCHES "^[0-9a-fA-F]+[ \t]+[0-9]+ +([^ ]+)$")
      list(APPEND imports "${dll}:${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[0-9a-fA-F]+[ \t]+<none>")
      fail("an import by ordinal from ${dll}")
    endif()
  endif()
endforeach()

# Exports.
set(want "")
set(want_library "")
while(expected_exports)
  list(POP_FRONT expected_exports ordinal name bytes)
  list(APPEND want "${ordinal}:${name}")
  if(BITS EQUAL 4)
    list(APPEND want_library "__imp__${name}@${bytes}" "_${name}@${bytes}")
  else()
    list(APPEND want_library "__imp_${name}" "${name}")
  endif()
endwhile()
list(SORT exports)
list(SORT want)
if(NOT exports STREQUAL want)
  fail("exports differ:\n    got:      ${exports}\n    expected: ${want}")
endif()
if(NOT module STREQUAL "ZVRPAK00.dll")
  fail("module name is '${module}', not ZVRPAK00.dll")
endif()

# Imports.
set(disallowed "")
foreach(import IN LISTS imports)
  if(NOT import IN_LIST allowed_imports)
    list(APPEND disallowed ${import})
  endif()
endforeach()
if(disallowed)
  fail("imports beyond the allow-list (${allowed_imports}):\n    ${disallowed}")
endif()

# The import library: defined symbols (stubs and import pointers) only.
execute_process(COMMAND ${NM} --defined-only ${IMPORT_LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} ${IMPORT_LIBRARY} failed")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ [TI] [^\n]+" entries "${symbols}")
set(library "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^[0-9a-fA-F]+ [TI] " "" symbol "${entry}")
  if(NOT symbol MATCHES "^_?_head_|_iname$")  # the library's own head and name
    list(APPEND library ${symbol})
  endif()
endforeach()
list(SORT library)
list(SORT want_library)
if(NOT library STREQUAL want_library)
  fail("import library symbols differ:\n    got:      ${library}\n    expected: ${want_library}")
endif()

if(failures)
  message(FATAL_ERROR "ZVRPAK00.dll:\n${failures}")
endif()
list(JOIN exports " " exports)
list(JOIN imports " " imports)
message(STATUS "exports: ${exports}")
message(STATUS "imports: ${imports}")
