# What unpacks archives for the d88archive library (archive/), linked
# statically so that the commands keep needing nothing at run time but the
# C library:
#   libarchive  libarchive.a and the static libraries of the filters and
#               formats it is asked for (liblzma, libbz2, zlib, libzstd,
#               nettle for the ZIP encryption it recognizes): every kind;
#   zlib        libz.a: ZIP and gzip, where libarchive is not at hand (the
#               Windows and the 32-bit and big-endian cross builds);
#   none        archives named, not unpacked: the page's WebAssembly build,
#               whose script unpacks archives before the library sees them.
function(d88cut_find_static out)
  set(found "")
  foreach(name IN LISTS ARGN)
    find_library(D88CUT_STATIC_${name} NAMES lib${name}.a)
    if(NOT D88CUT_STATIC_${name})
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
    list(APPEND found "${D88CUT_STATIC_${name}}")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(d88cut_link_archive_library target)
  set(choice "${D88CUT_ARCHIVE_LIBRARY}")
  if(EMSCRIPTEN)
    set(choice none)
  endif()
  if(choice STREQUAL "auto" OR choice STREQUAL "libarchive")
    find_path(D88CUT_LIBARCHIVE_INCLUDE archive.h)
    d88cut_find_static(libarchive_static archive lzma bz2 zstd nettle z)
    if(D88CUT_LIBARCHIVE_INCLUDE AND libarchive_static)
      target_sources(${target} PRIVATE unpack_libarchive.cpp)
      target_include_directories(${target} SYSTEM PRIVATE "${D88CUT_LIBARCHIVE_INCLUDE}")
      # libarchive first: the libraries after it resolve what it calls.
      target_link_libraries(${target} PRIVATE ${libarchive_static})
      set(D88CUT_ARCHIVE_USED libarchive CACHE INTERNAL "")
      message(STATUS "Archives: libarchive (static)")
      return()
    endif()
    if(choice STREQUAL "libarchive")
      message(FATAL_ERROR "libarchive.a and the static liblzma, libbz2, libzstd, nettle and zlib "
                          "libraries are needed (Debian: libarchive-dev libzstd-dev)")
    endif()
    set(choice zlib)
  endif()
  if(choice STREQUAL "zlib")
    find_path(D88CUT_ZLIB_INCLUDE zlib.h)
    d88cut_find_static(zlib_static z)
    if(NOT D88CUT_ZLIB_INCLUDE OR NOT zlib_static)
      message(FATAL_ERROR "zlib's header and static library are needed to read ZIP and gzip "
                          "(Debian: zlib1g-dev; for Windows: libz-mingw-w64-dev)")
    endif()
    target_sources(${target} PRIVATE unpack_zlib.cpp)
    target_include_directories(${target} SYSTEM PRIVATE "${D88CUT_ZLIB_INCLUDE}")
    target_link_libraries(${target} PRIVATE ${zlib_static})
    set(D88CUT_ARCHIVE_USED zlib CACHE INTERNAL "")
    message(STATUS "Archives: zlib (static): ZIP and gzip")
    return()
  endif()
  if(choice STREQUAL "none")
    target_sources(${target} PRIVATE unpack_none.cpp)
    set(D88CUT_ARCHIVE_USED none CACHE INTERNAL "")
    message(STATUS "Archives: named, not unpacked")
    return()
  endif()
  message(FATAL_ERROR "D88CUT_ARCHIVE_LIBRARY must be auto, libarchive, zlib or none, not '${choice}'")
endfunction()
