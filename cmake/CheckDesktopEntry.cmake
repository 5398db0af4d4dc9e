# Runs the install step of the desktop entry into a scratch folder (as DESTDIR) and checks what a desktop finds
# there: an entry that desktop-file-validate accepts without a remark, that registers the callback scheme, and
# that hands the URL to the installed executable.
# Arguments: BINARY_DIR, SCRATCH_DIR, ENTRY (its installed path), SCHEME, EXECUTABLE (its installed path).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${SCRATCH_DIR})
set(ENV{DESTDIR} ${SCRATCH_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --component desktop_entry
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the install step failed")
endif()
set(entry ${SCRATCH_DIR}${ENTRY})
if(NOT EXISTS ${entry})
  message(FATAL_ERROR "the install step left no ${ENTRY}")
endif()
execute_process(COMMAND desktop-file-validate ${entry} RESULT_VARIABLE result OUTPUT_VARIABLE remarks
                ERROR_VARIABLE remarks)
if(NOT result EQUAL 0 OR NOT remarks STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate: ${remarks}")
endif()
file(STRINGS ${entry} lines)
foreach(expected "MimeType=x-scheme-handler/${SCHEME};" "Exec=\"${EXECUTABLE}\" %u")
  if(NOT expected IN_LIST lines)
    message(FATAL_ERROR "the entry lacks the line ${expected}")
  endif()
endforeach()
