# SPDX-License-Identifier: Apache-2.0
# Configures and builds the tiny layered tree with one include planted (PLANT) and checks
# the outcome: EXPECT is "builds" or a pattern the failed build's output must match.
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${TREE} -B ${WORK} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
          -DTOKRA_CMAKE_DIR=${CMAKE_DIR} -DPLANT=${PLANT}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The tree did not configure:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --parallel 2
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(EXPECT STREQUAL "builds")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "The tree without a planted include did not build:\n${out}")
  endif()
elseif(rc EQUAL 0)
  message(FATAL_ERROR "The include planted by ${PLANT} compiled:\n${out}")
elseif(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "The build failed without naming \"${EXPECT}\":\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
