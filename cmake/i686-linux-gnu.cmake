# Cross-builds for 32-bit x86 Linux with Debian's toolchain
# (g++-i686-linux-gnu), to test that nothing depends on the width of long
# or of a pointer:
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
# The programs are linked statically, so they run on an x86-64 Linux host
# as they are, with no 32-bit libraries installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

# D88CUT_TARGET_ROOT: a folder holding the target's zlib (its Debian package
# zlib1g-dev unpacked there, as .ci/run does), which reads ZIP and gzip.
set(D88CUT_TARGET_ROOT "" CACHE PATH "Folder holding the target's static zlib (usr/include, usr/lib)")
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu ${D88CUT_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
