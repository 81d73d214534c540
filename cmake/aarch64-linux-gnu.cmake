# Cross-builds the program for 64-bit ARM Linux with Debian's
# g++-aarch64-linux-gnu, and runs it under qemu's user-mode emulator
# (qemu-user-static).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64-static)
set(TYNNYRI_TARGET aarch64-linux-gnu)
set(TYNNYRI_DEBIAN_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-sysroot.cmake)
