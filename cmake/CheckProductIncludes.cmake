cmake_minimum_required(VERSION 3.25)

# Fails when product code includes the tests' fakes: a source of the application or the local studio, outside
# their tests/ and the fakes themselves, that includes a header under fakes/. The fakes' folder lies on the
# product's include path (it sits in app/), so only this check keeps a header of theirs out of what ships.
# Run as a test:
#   cmake -DSOURCE_DIRS=<folder>,<folder>… -P CheckProductIncludes.cmake

string(REPLACE "," ";" roots "${SOURCE_DIRS}")
set(violations "")
foreach(root IN LISTS roots)
  file(GLOB_RECURSE sources RELATIVE ${root} ${root}/*.h ${root}/*.cpp)
  foreach(source IN LISTS sources)
    if(source MATCHES "^(tests|fakes)/")
      continue()
    endif()
    file(STRINGS ${root}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]fakes/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" included "${line}")
      get_filename_component(area ${root} NAME)
      list(APPEND violations "${area}/${source} includes ${included}")
    endforeach()
  endforeach()
endforeach()

list(LENGTH violations found)
if(found GREATER 0)
  string(JOIN "\n  " text ${violations})
  message(FATAL_ERROR "Product code includes the tests' fakes:\n  ${text}")
endif()
message(STATUS "No product source includes the tests' fakes")
