# Builds the static program for x86-64 Linux with Debian's g++ for it (on an
# x86-64 machine, the machine's own), linking the C library from a sysroot
# of the build's own, as the ARM programs do, not the machine's: so the
# program links a glibc whose source Debian's archives serve, whatever the
# machine has installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER x86_64-linux-gnu-g++)
set(TYNNYRI_TARGET x86_64-linux-gnu)
set(TYNNYRI_DEBIAN_ARCH amd64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-sysroot.cmake)
