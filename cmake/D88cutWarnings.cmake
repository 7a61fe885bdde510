# Language level and warnings are set per target, never globally, so that
# a parent project's settings are left alone.
function(d88cut_set_warnings target)
  set_target_properties(${target} PROPERTIES
    CXX_STANDARD 17
    CXX_STANDARD_REQUIRED ON
    CXX_EXTENSIONS OFF)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${D88CUT_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow
      $<$<BOOL:${D88CUT_WERROR}>:-Werror>)
  endif()
endfunction()
