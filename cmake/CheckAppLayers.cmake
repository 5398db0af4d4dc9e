cmake_minimum_required(VERSION 3.25)

# Fails when a source of an application folder includes a header of a folder it does not use: a value including
# the playback core, a store including a screen. Run as a test:
#   cmake -DAPP_DIR=<app folder> -DLAYERS_FILE=<build>/app_layers.cmake -P CheckAppLayers.cmake
# LAYERS_FILE holds app_layer_folders and, for each folder, reach_<folder>: the folders it may include.

include(${LAYERS_FILE})

# The longest layer folder that `path` lies in, or "" when it lies in none.
function(owning_layer out path)
  set(best "")
  foreach(folder ${app_layer_folders})
    string(LENGTH "${folder}" length)
    string(LENGTH "${best}" best_length)
    if(path MATCHES "^${folder}/" AND length GREATER best_length)
      set(best ${folder})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(violations "")
foreach(folder ${app_layer_folders})
  file(GLOB_RECURSE sources RELATIVE ${APP_DIR} ${APP_DIR}/${folder}/*.h ${APP_DIR}/${folder}/*.cpp)
  foreach(source ${sources})
    # A file in a deeper layer folder (views/kit inside views) is checked as that folder's.
    owning_layer(owner ${source})
    if(NOT owner STREQUAL folder)
      continue()
    endif()
    file(STRINGS ${APP_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      owning_layer(target ${included})
      if(target STREQUAL "" OR target IN_LIST reach_${folder})
        continue()
      endif()
      list(APPEND violations "${source} includes ${included}: ${folder} does not use ${target}")
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes that run up or across the application's layers:\n  ${text}")
endif()
list(LENGTH app_layer_folders count)
message(STATUS "Includes run down the application's ${count} layers")
