# The application's folders as libraries. Each folder under app/ (subfolders included) is one static library that
# links the libraries of the folders it names, all listed before it, so a folder can use what lies below it and
# nothing above it. The list itself lives in app/CMakeLists.txt; an include check test holds the sources to it.

# The library target of an application folder: "views/kit" -> velmo_app_views_kit.
function(velmo_app_layer_target out folder)
  string(REPLACE "/" "_" name ${folder})
  set(${out} velmo_app_${name} PARENT_SCOPE)
endfunction()

# One library for `folder`, built from every source below it, using the libraries in `below`.
# A folder with no sources yet still configures, as an interface library that only passes `below` on. main() is
# left out: it belongs to the executable built from the top layer, not to a library tests link.
function(velmo_app_layer folder)
  velmo_app_layer_target(target ${folder})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.c)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${folder}/*.h)
  if(sources)
    add_library(${target} STATIC ${sources} ${headers})
    target_link_libraries(${target} PUBLIC ${ARGN})
    velmo_product_code(${target})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
endfunction()

# Builds the layers from entries "folder uses…", bottom first, and records for each folder the folders it may
# include (itself and everything it uses, directly or not) in ${CMAKE_BINARY_DIR}/app_layers.cmake for the include
# check. Sets VELMO_APP_LAYER_FOLDERS to the folders in order.
function(velmo_app_layers)
  set(folders "")
  set(record "# Generated: the folders each application folder may include.\n")
  foreach(entry ${ARGN})
    string(REGEX REPLACE " +" ";" words "${entry}")
    list(POP_FRONT words folder)
    set(reach ${folder})
    set(libraries "")
    foreach(used ${words})
      if(NOT used IN_LIST folders)
        message(FATAL_ERROR "app layer ${folder} uses ${used}, which is not listed before it")
      endif()
      list(APPEND reach ${reach_${used}})
      velmo_app_layer_target(library ${used})
      list(APPEND libraries ${library})
    endforeach()
    list(REMOVE_DUPLICATES reach)
    set(reach_${folder} ${reach})
    velmo_app_layer(${folder} ${libraries})
    list(APPEND folders ${folder})
    string(APPEND record "set(\"reach_${folder}\" \"${reach}\")\n")
  endforeach()
  string(APPEND record "set(app_layer_folders \"${folders}\")\n")
  file(WRITE ${CMAKE_BINARY_DIR}/app_layers.cmake "${record}")
  set(VELMO_APP_LAYER_FOLDERS ${folders} PARENT_SCOPE)
endfunction()

# One GoogleTest executable for the tests of `folder` (app/tests/<folder>, subfolders included), linking the
# folder's library, the shared test support and the folder's own test helpers (every non-test source beside the
# tests). Its tests carry every label in LABELS, so one area can be both findable by name and part of a group.
function(velmo_app_test_layer folder)
  cmake_parse_arguments(ARG "" "" "LABELS;DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  file(GLOB_RECURSE helpers CONFIGURE_DEPENDS ${folder}/*.cpp)
  list(FILTER helpers EXCLUDE REGEX "_test\\.cpp$")
  velmo_app_layer_target(library ${folder})
  string(REPLACE "/" "_" name ${folder})
  set(executable app_${name}_tests)
  add_executable(${executable} ${sources} ${helpers})
  target_link_libraries(${executable} PRIVATE ${library} ${ARG_DEPS})
  gtest_discover_tests(${executable} DISCOVERY_TIMEOUT 60 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # gtest_discover_tests flattens a list-valued property, so the labels are set once the tests are known, by a
  # script ctest reads after the discovered list.
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${executable}_labels.cmake)
  file(WRITE ${label_script} "foreach(test IN LISTS ${executable}_TESTS)\n"
                             "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${ARG_LABELS}\")\n"
                             "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()
