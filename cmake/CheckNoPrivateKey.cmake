# Installs the build into a scratch prefix and fails when any installed file holds a PEM private key: a key
# that ships with the program is known to everyone who has it, so nothing installed may carry one (the local
# studio makes its own at run time).
# Arguments: BINARY_DIR and SCRATCH_DIR (the install prefix), or SCAN_DIR alone to scan a folder as it is.
cmake_minimum_required(VERSION 3.25)
if(DEFINED SCAN_DIR)
  set(root ${SCAN_DIR})
else()
  file(REMOVE_RECURSE ${SCRATCH_DIR})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${SCRATCH_DIR}
                  RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the install step failed")
  endif()
  set(root ${SCRATCH_DIR})
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false ${root}/*)
if(NOT installed)
  message(FATAL_ERROR "nothing to scan in ${root}")
endif()
set(holders "")
foreach(file ${installed})
  # The printable runs of a binary, as `strings` shows them.
  file(STRINGS ${file} keys REGEX "-----BEGIN ([A-Z]+ )?PRIVATE KEY-----")
  if(keys)
    file(RELATIVE_PATH shown ${root} ${file})
    list(APPEND holders ${shown})
  endif()
endforeach()
list(LENGTH installed scanned)
# The installed copy is a few hundred megabytes of binaries with their debug information: it goes at once.
if(NOT DEFINED SCAN_DIR)
  file(REMOVE_RECURSE ${SCRATCH_DIR})
endif()
if(holders)
  list(JOIN holders "\n  " named)
  message(FATAL_ERROR "a PEM private key is in:\n  ${named}")
endif()
message(STATUS "no PEM private key in the ${scanned} files under ${root}")
