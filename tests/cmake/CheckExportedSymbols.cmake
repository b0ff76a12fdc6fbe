# Fails unless every name listed in SYMBOL_LIST (one per line, '#' starts a
# comment) is a defined dynamic symbol of LIBRARY under exactly that name, i.e.
# exported with C linkage rather than as a mangled C++ name.
#   cmake -DLIBRARY=<path.so> -DSYMBOL_LIST=<file> -P CheckExportedSymbols.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT LIBRARY OR NOT SYMBOL_LIST)
  message(FATAL_ERROR "LIBRARY and SYMBOL_LIST are required")
endif()
find_program(NM_PROGRAM nm REQUIRED)
execute_process(COMMAND ${NM_PROGRAM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE nm_output RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

# nm prints "<address> <type> <name>"; keep the names.
string(REGEX REPLACE "[^\n]* [A-Za-z] ([^\n]+)" "\\1" exported "${nm_output}")
string(REPLACE "\n" ";" exported "${exported}")

file(STRINGS ${SYMBOL_LIST} wanted REGEX "^[^#]")
set(missing)
foreach(line IN LISTS wanted)
  string(STRIP "${line}" symbol)
  if(symbol STREQUAL "")
    continue()
  endif()
  if(NOT symbol IN_LIST exported)
    list(APPEND missing ${symbol})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not exported by ${LIBRARY}: ${missing}")
endif()
list(LENGTH wanted count)
message(STATUS "${count} symbols exported by ${LIBRARY}")
