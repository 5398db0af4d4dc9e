cmake_minimum_required(VERSION 3.25)

# Fails when a screen reaches past the mixer controller: a source under views/, shell/ or entry/ that includes
# the engine's C header or calls the C engine, or a product source outside playback/ that asks the controller
# (or anything else) for its engine or its transport synchronisation. Screens change what plays only through
# the controller's operations, so one place keeps the session and the engine in step. Run as a test:
#   cmake -DAPP_DIR=<app folder> -P CheckScreensThroughController.cmake

set(violations "")
file(GLOB_RECURSE sources RELATIVE ${APP_DIR} ${APP_DIR}/*.h ${APP_DIR}/*.cpp)
foreach(source IN LISTS sources)
  # The playback core owns the engine; tests reach it through their own support.
  if(source MATCHES "^(playback|tests)/")
    continue()
  endif()
  set(screen FALSE)
  if(source MATCHES "^(views|shell|entry)/")
    set(screen TRUE)
  endif()
  file(STRINGS ${APP_DIR}/${source} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    # Comments may name what code must not do; only code counts.
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(screen AND code MATCHES "#include[ \t]*[<\"]velmo_engine\\.h[>\"]")
      list(APPEND violations "${source}:${number}: a screen includes the engine's C header")
    endif()
    if(screen AND code MATCHES "(^|[^A-Za-z_])velmo_engine_[a-z_]*[ \t]*\\(")
      list(APPEND violations "${source}:${number}: a screen calls the C engine")
    endif()
    if(code MATCHES "(\\.|->)(engine|transportSync)\\(\\)")
      list(APPEND violations "${source}:${number}: the engine or the transport synchronisation asked for outside playback/")
    endif()
  endforeach()
endforeach()

list(LENGTH violations found)
if(found GREATER 0)
  string(JOIN "\n  " text ${violations})
  message(FATAL_ERROR "Reaching past the mixer controller:\n  ${text}")
endif()
message(STATUS "The screens reach the engine only through the mixer controller")
