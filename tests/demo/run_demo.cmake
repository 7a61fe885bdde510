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

# The same disks once more in separate files, to try d88info's join hint on.
file(MAKE_DIRECTORY "${DEMO_DIR}/disks")
execute_process(COMMAND "${MAKE_SAMPLE}" "${DEMO_DIR}/sample.d88" RESULT_VARIABLE made)
execute_process(COMMAND "${MAKE_SAMPLE}" "${DEMO_DIR}/disks" --separate RESULT_VARIABLE separated)
if(NOT made EQUAL 0 OR NOT separated EQUAL 0)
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

# `text` padded with spaces to `width` characters, on the right or the left.
function(padded variable text width side)
  string(LENGTH "${text}" length)
  set(padding "")
  while(length LESS width)
    string(APPEND padding " ")
    math(EXPR length "${length} + 1")
  endwhile()
  if(side STREQUAL "left")
    set(${variable} "${padding}${text}" PARENT_SCOPE)
  else()
    set(${variable} "${text}${padding}" PARENT_SCOPE)
  endif()
endfunction()

# A table: names in one column, sizes right-aligned in the next.
file(GLOB made_files RELATIVE "${work}" "${work}/*")
list(SORT made_files)
set(name_width 0)
set(size_width 0)
foreach(name IN LISTS made_files)
  file(SIZE "${work}/${name}" size)
  string(LENGTH "${name}" length)
  string(LENGTH "${size}" digits)
  if(length GREATER name_width)
    set(name_width ${length})
  endif()
  if(digits GREATER size_width)
    set(size_width ${digits})
  endif()
endforeach()
foreach(name IN LISTS made_files)
  file(SIZE "${work}/${name}" size)
  padded(shown_name "${name}" ${name_width} right)
  padded(shown_size "${size}" ${size_width} left)
  message("  ${shown_name}  ${shown_size} bytes")
endforeach()
if(NOT exit_status EQUAL 0)
  message(FATAL_ERROR "d88cut failed")
endif()
# Last, the same disks in separate files: d88info's report on them, which
# ends on the command that joins them.
if(D88INFO)
  shell_word(shown_disks "${DEMO_DIR}/disks")
  message("\nthe same disks in separate files, which d88info tells how to join:\n"
          "$ cd ${shown_disks} && ${shown_d88info} program.d88 campaign.d88 map.d88")
  execute_process(COMMAND "${D88INFO}" program.d88 campaign.d88 map.d88
                  WORKING_DIRECTORY "${DEMO_DIR}/disks"
                  RESULT_VARIABLE separate_status)
  if(NOT separate_status EQUAL 0)
    message(FATAL_ERROR "d88info failed on the separate disks (${separate_status})")
  endif()
endif()
