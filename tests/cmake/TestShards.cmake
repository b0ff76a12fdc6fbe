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
function(tarnwell_add_test_shards name shards)
  # A single entry still runs well inside this; it only ends a hung one.
  set(limit 900)
  if(shards LESS 2)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${limit})
    return()
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(entry ${name}.${number}of${shards})
    add_test(NAME ${entry} COMMAND ${name})
    set_tests_properties(${entry} PROPERTIES TIMEOUT ${limit} COST 100
                         ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()
