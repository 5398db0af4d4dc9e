# Warnings as errors in product code, where a build asks for it (CI does): the engine's areas and shared library,
# the application's libraries and executable, the fakes the local studio ships with, the local studio and the
# tools. Tests and benchmarks keep warnings as warnings, so a test can still provoke what product code must not do.
option(VELMO_WERROR "Treat compiler warnings in product code as errors" OFF)

# Marks the given targets as product code; libraries without sources of their own are passed over.
function(velmo_product_code)
  if(NOT VELMO_WERROR)
    return()
  endif()
  foreach(target ${ARGN})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endforeach()
endfunction()
