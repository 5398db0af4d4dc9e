# Checks that the shared library exports exactly the C interface's entry points listed in
# exported_symbols.txt: none missing, none extra.
#
# cmake -DNM=<nm> -DLIBRARY=<libvelmo_engine.so> -DEXPECTED=<exported_symbols.txt> -P exported_symbols.cmake

foreach(variable NM LIBRARY EXPECTED)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}: ${status}")
endif()

# Lines are "<address> <type> <name>[@version]".
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (velmo_engine_[A-Za-z0-9_]+)")
    list(APPEND exported ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES exported)
list(SORT exported)

file(STRINGS ${EXPECTED} expected REGEX "^velmo_engine_")
list(SORT expected)

set(missing ${expected})
list(REMOVE_ITEM missing ${exported})
set(extra ${exported})
list(REMOVE_ITEM extra ${expected})

list(LENGTH expected expected_count)
list(LENGTH exported exported_count)
if(missing OR extra)
  list(JOIN missing "\n  " missing_text)
  list(JOIN extra "\n  " extra_text)
  message(FATAL_ERROR "exported entry points differ from the list (${exported_count} exported, "
                      "${expected_count} listed)\nmissing:\n  ${missing_text}\nextra:\n  ${extra_text}")
endif()
message(STATUS "${exported_count} entry points exported, exactly the ${expected_count} listed")
