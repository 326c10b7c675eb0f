# The README's usage fragments are the code between the "usage fragment"
# markers of each example in EXAMPLES (paths separated by |), character for
# character.
file(READ ${README} readme)
string(REPLACE "|" ";" examples "${EXAMPLES}")
foreach(example ${examples})
  file(READ ${example} source)
  string(REGEX MATCH "/\\* usage fragment: begin \\*/\n(.*)/\\* usage fragment: end \\*/" found "${source}")
  if(NOT found)
    message(FATAL_ERROR "no usage fragment markers in ${example}")
  endif()
  string(FIND "${readme}" "${CMAKE_MATCH_1}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md does not hold the usage fragment of ${example} as it stands")
  endif()
endforeach()
