# CTest entries for one GoogleTest program, split into `shards` processes.
#
# Each entry runs the same program with GoogleTest's own sharding
# (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX): the program deals its tests out
# in turn, so every test runs in exactly one entry, a test added to the
# program lands in one of them without a change here, and the long suites
# are spread over all of them. Entries stay few rather than one per test: a
# sanitizer-built process costs most of a second to start, and that would
# dominate the run. The shards of a program run side by side, so its tests
# share no file outside their own state folder that a run writes (see
# tests/QNKit/TestCodeSigning.h for the one they do share).
#
# One shard keeps the program's own name; more are named NAME.KofN. A
# sharded program is a long one: its entries get a COST, so that CTest starts
# them before the short entries while it has no timings of its own yet (a
# fresh build tree, as on CI), rather than ending the run with one alone.
#
# Entries get their time limit with the others (cmake/Toolchain.cmake).
function(tarnwell_add_test_shards name shards)
  if(shards LESS 2)
    add_test(NAME ${name} COMMAND ${name})
    return()
  endif()
  # Each entry reports the tests it ran in a folder of the program's, which
  # an entry of its own empties first; a last entry checks the reports.
  set(reports ${CMAKE_BINARY_DIR}/test-shards/${name})
  add_test(NAME ${name}.shards-start COMMAND ${CMAKE_COMMAND} -E rm -rf ${reports})
  set_tests_properties(${name}.shards-start PROPERTIES FIXTURES_SETUP ${name}.reports)
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(entry ${name}.${number}of${shards})
    add_test(NAME ${entry} COMMAND ${name})
    set_tests_properties(${entry} PROPERTIES COST 100
                         FIXTURES_REQUIRED ${name}.reports FIXTURES_SETUP ${name}.shards
                         ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};GTEST_OUTPUT=json:${reports}/${entry}.json")
  endforeach()
  # The entries together ran every test of the program, each once: an entry
  # fewer (or a program that deals its tests out otherwise) fails here rather
  # than leaving tests unrun in a run that reads as passed. Asking for this
  # entry runs the shards first.
  add_test(NAME ${name}.shards-cover
           COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}> -DREPORTS=${reports}
                   -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckShardCoverage.cmake)
  set_tests_properties(${name}.shards-cover PROPERTIES FIXTURES_REQUIRED ${name}.shards)
endfunction()
