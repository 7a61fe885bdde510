# Makes the sample image, runs d88cut on it in a fresh scratch directory and
# shows what it printed and the files it made.
#   cmake -DMAKE_SAMPLE=... -DD88CUT=... -DDEMO_DIR=... -P run_demo.cmake
set(work "${DEMO_DIR}/out")
file(REMOVE_RECURSE "${DEMO_DIR}")
file(MAKE_DIRECTORY "${work}")

execute_process(COMMAND "${MAKE_SAMPLE}" "${DEMO_DIR}/sample.d88" RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "could not make the sample image")
endif()

message("\n$ cd ${work} && d88cut ../sample.d88")
# The recognition lines are Shift_JIS; shown through iconv where there is one.
find_program(ICONV iconv)
if(ICONV)
  execute_process(COMMAND "${D88CUT}" ../sample.d88
                  COMMAND "${ICONV}" -f SHIFT_JIS -t UTF-8
                  WORKING_DIRECTORY "${work}"
                  RESULTS_VARIABLE status)
else()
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
