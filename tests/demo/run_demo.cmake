# Makes the sample image, runs d88cut on it in a fresh scratch directory and
# shows what it printed and the files it made. Each command is shown as it
# can be run again by hand, with the path of the built program.
#   cmake -DMAKE_SAMPLE=... -DD88CUT=... -DDEMO_DIR=... [-DD88INFO=...] -P run_demo.cmake
# With D88INFO, the path of the built d88info, the demo first shows its
# report on the sample image.
set(work "${DEMO_DIR}/out")

# `path` as one shell word: quoted where it holds more than the plain
# characters of a path.
function(shell_word variable path)
  if(path MATCHES "[^-A-Za-z0-9_./+=:,@%]")
    string(REPLACE "'" "'\\''" path "${path}")
    set(path "'${path}'")
  endif()
  set(${variable} "${path}" PARENT_SCOPE)
endfunction()
shell_word(shown_work "${work}")
shell_word(shown_d88cut "${D88CUT}")
file(REMOVE_RECURSE "${DEMO_DIR}")
file(MAKE_DIRECTORY "${work}")

execute_process(COMMAND "${MAKE_SAMPLE}" "${DEMO_DIR}/sample.d88" RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "could not make the sample image")
endif()

# d88info: its report is UTF-8 text, shown as it is.
if(D88INFO)
  shell_word(shown_d88info "${D88INFO}")
  message("\n$ cd ${shown_work} && ${shown_d88info} ../sample.d88")
  execute_process(COMMAND "${D88INFO}" ../sample.d88
                  WORKING_DIRECTORY "${work}"
                  RESULT_VARIABLE info_status)
  if(NOT info_status EQUAL 0)
    message(FATAL_ERROR "d88info failed (${info_status})")
  endif()
endif()

# The recognition lines are Shift_JIS; shown through iconv where there is one.
find_program(ICONV iconv)
if(ICONV)
  message("\n$ cd ${shown_work} && ${shown_d88cut} ../sample.d88 | iconv -f SHIFT_JIS -t UTF-8")
  execute_process(COMMAND "${D88CUT}" ../sample.d88
                  COMMAND "${ICONV}" -f SHIFT_JIS -t UTF-8
                  WORKING_DIRECTORY "${work}"
                  RESULTS_VARIABLE status)
else()
  message("\n$ cd ${shown_work} && ${shown_d88cut} ../sample.d88")
  execute_process(COMMAND "${D88CUT}" ../sample.d88
                  WORKING_DIRECTORY "${work}"
                  RESULTS_VARIABLE status)
endif()
list(GET status 0 exit_status)
message("exit status: ${exit_status}\n\nfiles made in ${work}:")

file(GLOB made_files RELATIVE "${work}" "${work}/*")
list(SORT made_files)
foreach(name IN LISTS made_files)
  file(SIZE "${work}/${name}" size)
  message("  ${name}  ${size} bytes")
endforeach()
if(NOT exit_status EQUAL 0)
  message(FATAL_ERROR "d88cut failed")
endif()
