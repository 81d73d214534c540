# Cross-builds the program for 32-bit ARM Linux with Debian's
# g++-arm-linux-gnueabi: armel, ARMv5TE with software floating point, which
# runs on every 32-bit ARM from the Raspberry Pi 1 and Zero on (armhf code
# is ARMv7, which their ARM1176 lacks). The program runs under qemu's
# user-mode emulator (qemu-user-static) as that oldest processor.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-arm-static -cpu arm1176)
