# Compiler settings shared by every target.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(TARNWELL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Fuzzing (clang only, see fuzz/): every library gets libFuzzer's coverage
# instrumentation; the harnesses link its driver. A check that the harnesses
# still build (TARNWELL_FUZZ_COVERAGE off) leaves the coverage out: without a
# sanitizer runtime nothing would define its callbacks for the build's own
# tools, which link the same libraries.
option(TARNWELL_FUZZ_COVERAGE "Instrument every library for libFuzzer's coverage" ON)
if(TARNWELL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TARNWELL_FUZZ needs clang (scripts/fuzz.sh sets it up)")
  endif()
  if(TARNWELL_FUZZ_COVERAGE)
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()

# Collects the sources of the given folders (relative to the current source dir).
function(tarnwell_glob_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Pictures a test writes for a person to look at go to the build tree, not to
# the machine's shared temporary folder. Call at the end of a folder's tests.
function(tarnwell_keep_test_output_in_build_tree)
  set(folder ${CMAKE_BINARY_DIR}/test-output)
  file(MAKE_DIRECTORY ${folder})
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT TARNWELL_TEST_OUTPUT=${folder})
  endif()
endfunction()

# Every CTest entry's time limit, in seconds, unless the entry sets its own:
# long enough for a whole test program (or a QNKit shard) on a machine busy
# with other work (at a load of 50 on 8 cores one QNKit shard of 16 took
# some 1200 s); it only ends a hung entry. Each entry passes its limit to what it runs in
# TARNWELL_TEST_TIME_LIMIT, and a test waits for an outcome that long at most
# (platform/testing/TestTimeLimit.h): no wait of a test gives up earlier
# than its entry. Call at the end of a folder's tests.
set(TARNWELL_TEST_TIME_LIMIT 1800)
function(tarnwell_give_tests_their_time_limit)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT limit)
    if(NOT limit)
      set(limit ${TARNWELL_TEST_TIME_LIMIT})
      set_tests_properties(${test} PROPERTIES TIMEOUT ${limit})
    endif()
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT TARNWELL_TEST_TIME_LIMIT=${limit})
  endforeach()
endfunction()
