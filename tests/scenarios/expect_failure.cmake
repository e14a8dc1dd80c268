# Runs a test program that must fail (cmake -DPROGRAM=... [-DEMULATOR=...]
# -P expect_failure.cmake) and passes only when it ended with exit code 1 and
# reported its deliberate failure: neither passing nor crashing will do.
set(command ${PROGRAM})
if(EMULATOR)
  set(command ${EMULATOR} ${PROGRAM})
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT code STREQUAL "1")
  message(FATAL_ERROR "expected exit code 1 from the failing program, got '${code}'")
endif()
if(NOT out MATCHES "this failure is deliberate" OR NOT out MATCHES "\\[  FAILED  \\]")
  message(FATAL_ERROR "the failing program did not report its failure")
endif()
message("the failing program's failure came out as exit code 1")
