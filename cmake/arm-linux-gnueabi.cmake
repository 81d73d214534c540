# Cross-builds the program for 32-bit ARM Linux with Debian's
# g++-arm-linux-gnueabi: armel, ARMv5TE with software floating point, which
# runs on every 32-bit ARM from the Raspberry Pi 1 and Zero on (armhf code
# is ARMv7, which their ARM1176 lacks). The program runs under qemu's
# user-mode emulator (qemu-user-static) as that oldest processor.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-arm-static -cpu arm1176)
set(TYNNYRI_TARGET arm-linux-gnueabi)
set(TYNNYRI_DEBIAN_ARCH armel)
include(${CMAKE_CURRENT_LIST_DIR}/debian-sysroot.cmake)
