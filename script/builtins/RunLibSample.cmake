# Runs ablrun --lib on one program and compares its JSON with the expected
# file.
#   -DABLRUN=... -DSOURCE=... -DEXPECTED=...
execute_process(COMMAND ${ABLRUN} ${SOURCE} --lib OUTPUT_VARIABLE out RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "ablrun failed (${code}): ${out}")
endif()
file(READ ${EXPECTED} expected)
string(STRIP "${expected}" expected)
string(STRIP "${out}" out)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "output differs\n got:\n${out}\nwant:\n${expected}")
endif()
