# Builds the program as a WebAssembly module for WASI with Debian's clang and
# its wasm32 C and C++ libraries (wasi-libc, libc++-dev-wasm32,
# libclang-rt-dev-wasm32, lld), and runs it in Node.js. CMake 3.25 has no
# WASI platform; Generic, a system of no known kind, is the nearest.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR node ${CMAKE_CURRENT_LIST_DIR}/../web/run-node.mjs)
# wasm-ld reads an archive's index only as LLVM's archiver writes it (GNU
# ar's has none for wasm objects): Debian's llvm package has it.
find_program(CMAKE_AR llvm-ar REQUIRED)
find_program(CMAKE_RANLIB llvm-ranlib REQUIRED)
