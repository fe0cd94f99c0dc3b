# Runs one sample program through ablrun and compares its JSON with the
# expected file; a program that compiles is also saved as an image, and
# the image run must print the same.
#   -DABLRUN=... -DSOURCE=... -DEXPECTED=... -DWORK=... [-DARGS=...]
separate_arguments(run_args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${ABLRUN} ${SOURCE} ${run_args} --image ${WORK}
                OUTPUT_VARIABLE out RESULT_VARIABLE code)
file(READ ${EXPECTED} expected)
string(STRIP "${expected}" expected)
string(STRIP "${out}" out)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "output differs\n got: ${out}\nwant: ${expected}")
endif()
if(code EQUAL 0 OR code EQUAL 2)
  execute_process(COMMAND ${ABLRUN} --image ${WORK} ${run_args} OUTPUT_VARIABLE again RESULT_VARIABLE code2)
  string(STRIP "${again}" again)
  if(NOT again STREQUAL out OR NOT code2 EQUAL code)
    message(FATAL_ERROR "the saved image ran differently\n got: ${again}\nwant: ${out}")
  endif()
elseif(NOT code EQUAL 1)
  message(FATAL_ERROR "unexpected exit code ${code}")
endif()
