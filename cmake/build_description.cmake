# Run at build time: writes the build's `git describe` into OUT (only when it
# changed, so an unchanged tree does not relink).  Outside a git checkout, or
# without git, the description is empty.
set(desc "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} describe --always --dirty
    WORKING_DIRECTORY ${SRC} OUTPUT_VARIABLE desc ERROR_QUIET RESULT_VARIABLE rc
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    set(desc "")
  endif()
endif()
string(REGEX REPLACE "[^-A-Za-z0-9._+]" "" desc "${desc}")
set(text "// Generated at build time.\n#include \"board/program_help.h\"\nnamespace kel2 {\nstd::string_view project_version() { return \"${VERSION}\"; }\nstd::string_view build_description() { return \"${desc}\"; }\n}  // namespace kel2\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
