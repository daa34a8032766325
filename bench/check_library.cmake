# Generates a library, checks it against the generator's promises, builds
# it with cmdbuild (headless, no controlling terminal) and compares the
# database with the model's size. Run by ctest with -P; inputs: GEN,
# PREDICT, CMDBUILD, PRESET, WORK.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${GEN} ${PRESET} ${WORK} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gen_library failed: ${status}")
endif()

execute_process(COMMAND ${PREDICT} ${WORK} --expect ${PRESET}
                OUTPUT_VARIABLE prediction ERROR_VARIABLE broken RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the ${PRESET} library breaks its promises:\n${broken}")
endif()
string(REGEX MATCH "database_bytes ([0-9]+)" found "${prediction}")
set(expected_bytes ${CMAKE_MATCH_1})

# The checker finds nothing but what the generator means to make: the
# sources that hold comments only and define no command.
execute_process(COMMAND ${CMDBUILD} --check WORKING_DIRECTORY ${WORK}
                ERROR_VARIABLE findings RESULT_VARIABLE status)
string(REGEX REPLACE "\n[0-9]+ errors?, [0-9]+ warnings? in [0-9]+ sources?\n$" "\n" lines
       "${findings}")
string(REGEX REPLACE "[^\n]*\\[no-command\\]\n" "" unexpected "${lines}")
if(NOT status EQUAL 0 OR NOT unexpected STREQUAL "")
  message(FATAL_ERROR "cmdbuild --check ended with ${status} and found:\n${findings}")
endif()

execute_process(COMMAND setsid -w ${CMDBUILD} WORKING_DIRECTORY ${WORK}
                INPUT_FILE /dev/null ERROR_VARIABLE transcript RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmdbuild ended with ${status}:\n${transcript}")
endif()
file(SIZE ${WORK}/COMMAND.DAT actual_bytes)
if(NOT actual_bytes EQUAL expected_bytes)
  message(FATAL_ERROR "COMMAND.DAT is ${actual_bytes} bytes, the model expects ${expected_bytes}")
endif()
file(GLOB leftovers ${WORK}/LIB/*.$$$)
if(leftovers)
  message(FATAL_ERROR "cleaned copies left behind: ${leftovers}")
endif()
file(REMOVE_RECURSE ${WORK})
