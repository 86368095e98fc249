# SPDX-License-Identifier: Apache-2.0
include(GoogleTest)

# tokra_add_gtest(<name> SOURCES ... [LIBS ...] [DISPLAY])
# Builds a GoogleTest executable and registers its cases with CTest.
# DISPLAY marks tests that open windows: each test process starts an X server of its own
# (tests/support/display_main.cpp), so parallel tests never share one.
function(tokra_add_gtest name)
  cmake_parse_arguments(arg "DISPLAY" "" "SOURCES;LIBS" ${ARGN})
  if(TOKRA_FUZZ)
    return()
  endif()
  add_executable(${name} ${arg_SOURCES})
  set(labels unit)
  set(main GTest::gtest_main)
  if(arg_DISPLAY)
    set(labels display)
    set(main tokra_display_main)
  endif()
  target_link_libraries(${name} PRIVATE ${arg_LIBS} tokra_test_temp_dir GTest::gtest GTest::gmock ${main} Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()

# tokra_add_benchmark(<name> SOURCES ... [LIBS ...] [DISPLAY])
# Builds a Google Benchmark executable; the normal (unsanitised) build also runs it
# once briefly under CTest so a broken benchmark shows up in the test command. A
# benchmark that ends with an error fails that test; one that cannot run here for lack
# of a right says so with SkipWithError("skipped: <why>") and counts as skipped.
# DISPLAY runs it with an X server of its own.
function(tokra_add_benchmark name)
  cmake_parse_arguments(arg "DISPLAY" "" "SOURCES;LIBS" ${ARGN})
  if(TOKRA_FUZZ)
    return()
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  if(NOT TOKRA_SANITIZE)
    set(labels bench)
    set(launcher)
    if(arg_DISPLAY)
      list(APPEND labels display)
      set(launcher $<TARGET_FILE:with_private_display>)
    endif()
    add_test(NAME ${name} COMMAND ${launcher} $<TARGET_FILE:${name}> --benchmark_min_time=0.01)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 600
                         SKIP_REGULAR_EXPRESSION "ERROR OCCURRED: 'skipped: "
                         FAIL_REGULAR_EXPRESSION "ERROR OCCURRED")
  endif()
endfunction()

# tokra_add_fuzzer(<name> SOURCES ... [LIBS ...])
# In the clang fuzz build (TOKRA_FUZZ=ON) a libFuzzer target. In every other build
# the same sources with a replay main, and the CTest test <name>_replay feeds it
# the seed corpus tests/fuzz/corpus/<name> and the saved findings
# tests/fuzz/crashes/<name>, so a fixed finding stays fixed.
function(tokra_add_fuzzer name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
  if(TOKRA_FUZZ)
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
    set_property(GLOBAL APPEND PROPERTY TOKRA_FUZZERS ${name})
    return()
  endif()
  add_executable(${name} ${arg_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
  target_link_libraries(${name} PRIVATE ${arg_LIBS})
  add_test(NAME ${name}_replay
           COMMAND ${name} ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name} ${PROJECT_SOURCE_DIR}/tests/fuzz/crashes/${name})
  set_tests_properties(${name}_replay PROPERTIES LABELS unit TIMEOUT 300)
endfunction()
