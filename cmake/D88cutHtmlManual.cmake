# Writes the manual page IN as HTML to OUT with MANDOC; a warning of
# mandoc's fails the build. Run as a script (cmake -P) from the Windows
# install rules.
execute_process(COMMAND "${MANDOC}" -T html -W warning,stop "${IN}"
                OUTPUT_FILE "${OUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "mandoc could not write ${IN} as HTML (${result})")
endif()
