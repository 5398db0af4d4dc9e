# Fails when the C face keeps state of its own, or when the engine holds a lock that is not one engine's.
# - ffi/ is the C face only (argument checks, refusals, the catch at the boundary, the call): no static or
#   thread-local storage, no variable at namespace scope, no lock or atomic of its own, and no post to the
#   render thread or control-side record written by hand (each family's control side lives beside the
#   family and does that).
# - The engine has one kind of lock, realtime::SpinLock, and every one belongs to one engine: no std::mutex of
#   any kind, and no lock in static storage anywhere.
# Run as: cmake -DSOURCE_DIR=<engine/src> -P control_state.cmake

set(violations "")

function(report source number text)
  set(found ${violations})
  list(APPEND found "${source}:${number}: ${text}")
  set(violations ${found} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" folder "${source}")
  file(STRINGS ${SOURCE_DIR}/${source} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    # Comments say what code must not do; only code counts.
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "std::(recursive_|shared_|timed_|recursive_timed_|shared_timed_)?mutex")
      report(${source} ${number} "a std::mutex (the engine's one lock kind is realtime::SpinLock)")
    endif()
    if(code MATCHES "(^|[^A-Za-z_])static[ \t][^(]*(mutex|SpinLock)")
      report(${source} ${number} "a lock in static storage, shared by every engine in the process")
    endif()
    if(NOT folder STREQUAL "ffi")
      continue()
    endif()
    string(REGEX REPLACE "static_(cast|assert)" "" without_casts "${code}")
    if(without_casts MATCHES "(^|[^A-Za-z_])static[ \t]" AND NOT without_casts MATCHES "static[ \t]+constexpr")
      report(${source} ${number} "static storage in the C face")
    endif()
    if(code MATCHES "thread_local")
      report(${source} ${number} "thread-local storage in the C face")
    endif()
    if(code MATCHES "SpinLock|lock_guard|unique_lock|scoped_lock|std::atomic<|atomic_flag")
      report(${source} ${number} "a lock or an atomic of the C face's own")
    endif()
    if(code MATCHES "post_edit|post_command|EngineCommand|control_side")
      report(${source} ${number} "the C face posts or keeps a control-side record itself")
    endif()
    # Code at namespace scope starts in the first column; a declaration there that ends in a semicolon and
    # calls nothing is a variable, unless it is a constant, an alias or a declaration of something else.
    if(code MATCHES "^[A-Za-z_][^;(]*;[ \t]*$" AND NOT code MATCHES
       "^(using|namespace|constexpr|inline constexpr|const |extern|struct|class|enum|template|typedef|friend)")
      report(${source} ${number} "a variable at namespace scope in the C face")
    endif()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "State the engine must not keep:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} engine files: the C face keeps no state, and every lock is one engine's SpinLock")
