# Cross-builds for 64-bit big-endian Linux (IBM Z) with Debian's toolchain
# (g++-s390x-linux-gnu), to test that nothing depends on the host's byte
# order:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
# The programs are linked statically, so qemu-s390x (Debian: qemu-user) runs
# them without a target system beside it; where it is installed, the test
# programs run under it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

# D88CUT_TARGET_ROOT: a folder holding the target's zlib (its Debian package
# zlib1g-dev unpacked there, as .ci/run does), which reads ZIP and gzip.
set(D88CUT_TARGET_ROOT "" CACHE PATH "Folder holding the target's static zlib (usr/include, usr/lib)")
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu ${D88CUT_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(D88CUT_QEMU_S390X NAMES qemu-s390x qemu-s390x-static NO_CMAKE_FIND_ROOT_PATH)
if(D88CUT_QEMU_S390X)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${D88CUT_QEMU_S390X}")
endif()
