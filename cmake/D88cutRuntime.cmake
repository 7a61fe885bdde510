# The command and the libraries it is made of use no part of the C++
# runtime: no exceptions, no RTTI, no iostreams, no allocation. Built
# without exception tables and type information and linked without the
# shared C++ and GCC runtime libraries, the command needs only the C
# library, and a run saves the time of loading the others.
#
# Code built this way can still be linked into programs that use
# exceptions (GoogleTest's tests): it never throws, and nothing needs to
# unwind through it.

# Compile options for a library, or an executable, of the command.
function(d88cut_c_runtime_only target)
  if(NOT MSVC)
    # The commands run one thread: a function's static is made without the
    # runtime's guard, whose failure path throws.
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fno-threadsafe-statics)
  endif()
endfunction()

# Compile and link options for the command's executable. Whatever of the
# C++ and GCC runtime it still referred to would be linked in statically;
# --as-needed drops the maths library, which the compiler driver always
# names and the command never calls. Windows and the cross builds link
# everything statically anyway. Emscripten's linker (wasm-ld) knows no
# --as-needed and links no shared library, so it is left out there.
function(d88cut_c_runtime_only_executable target)
  d88cut_c_runtime_only(${target})
  if(NOT MSVC)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    if(NOT WIN32 AND NOT APPLE AND NOT EMSCRIPTEN)
      target_link_options(${target} PRIVATE LINKER:--as-needed)
    endif()
  endif()
endfunction()
