include(GoogleTest)

# tokra_add_gtest(<name> SOURCES ... [LIBS ...] [DISPLAY])
# Builds a GoogleTest executable and registers its cases with CTest.
# DISPLAY marks tests that need an X server; scripts/test runs CTest under Xvfb.
function(tokra_add_gtest name)
  cmake_parse_arguments(arg "DISPLAY" "" "SOURCES;LIBS" ${ARGN})
  if(TOKRA_FUZZ)
    return()
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(labels unit)
  if(arg_DISPLAY)
    set(labels display)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()

# tokra_add_benchmark(<name> SOURCES ... [LIBS ...])
# Builds a Google Benchmark executable; the normal (unsanitised) build also runs it
# once briefly under CTest so a broken benchmark shows up in the test command.
function(tokra_add_benchmark name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
  if(TOKRA_FUZZ)
    return()
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  if(NOT TOKRA_SANITIZE)
    add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=0.01)
    set_tests_properties(${name} PROPERTIES LABELS bench TIMEOUT 600)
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
