# Runs the mirror tool (TOOL) over the cases of FOLDER into WORK: the
# literals come out as the expected file holds them, and a literal the code
# page cannot hold stops the tool with an error.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/good.txt "literals.in\n")
execute_process(COMMAND ${TOOL} ${FOLDER} ${WORK} ${WORK}/good.txt RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the mirror of the good cases failed (${status})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/literals.in ${FOLDER}/literals.expected
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${WORK}/literals.in differs from ${FOLDER}/literals.expected")
endif()
# Each refused case: its file, the line and why in the message, no copy.
foreach(case "unsupported.in:1: a literal holds a character Windows-1251 lacks"
             "notutf8.in:1: a literal holds bytes that are not UTF-8")
  string(REGEX REPLACE ":.*" "" file "${case}")
  file(WRITE ${WORK}/bad.txt "${file}\n")
  execute_process(COMMAND ${TOOL} ${FOLDER} ${WORK} ${WORK}/bad.txt RESULT_VARIABLE status ERROR_VARIABLE message)
  string(FIND "${message}" "${case}" found)
  if(status EQUAL 0 OR found EQUAL -1)
    message(FATAL_ERROR "${file} was not refused as expected (${status}: ${message})")
  endif()
  if(EXISTS ${WORK}/${file})
    message(FATAL_ERROR "the refused ${file} was written into the mirror")
  endif()
endforeach()
