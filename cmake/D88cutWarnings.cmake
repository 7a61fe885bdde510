# Warnings are set per target, never globally, so that a parent project's
# flags are left alone.
function(d88cut_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${D88CUT_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow
      $<$<BOOL:${D88CUT_WERROR}>:-Werror>)
  endif()
endfunction()
