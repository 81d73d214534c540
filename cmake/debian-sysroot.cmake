# The C library of a static Linux program: Debian's glibc for the target
# architecture, at the newest version whose source Debian's archives serve
# too, in a sysroot of the build's own (made by debian-sysroot.sh): neither
# the glibc of the build machine, which may be a version the archives no
# longer serve, nor the older one that Debian's cross compilers come with
# (libc6-dev-ARCH-cross, 2.36-8). A release carries the source of each
# glibc its programs link, as the library's license asks.
#
# A toolchain file sets TYNNYRI_TARGET (the GNU triplet) and
# TYNNYRI_DEBIAN_ARCH, then includes this.

# The build's own sysroot is made at the first configure and kept after
# that. A try_compile reads the toolchain file again, in a build folder of
# its own: it is given the project's.
if(NOT TYNNYRI_SYSROOT)
  set(TYNNYRI_SYSROOT ${CMAKE_BINARY_DIR}/sysroot)
  execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/debian-sysroot.sh
                             ${TYNNYRI_DEBIAN_ARCH} ${TYNNYRI_SYSROOT}
                  RESULT_VARIABLE failed ERROR_VARIABLE why)
  if(failed)
    # The script says why: libc6-dev not installed, the archive not reached, ...
    message(FATAL_ERROR "Debian's C library for ${TYNNYRI_DEBIAN_ARCH} could not be put "
                        "into ${TYNNYRI_SYSROOT}:\n${why}")
  endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TYNNYRI_SYSROOT)
set(CMAKE_SYSROOT ${TYNNYRI_SYSROOT})

# GCC searches its own target folder, /usr/TRIPLET, ahead of any sysroot,
# and that holds the cross compilers' C library. So each compiler is given
# its header folders in its own order but for that one, and the linker the
# sysroot's libraries and start files first (-B). The sysroot holds the C
# library to link into a program, not to load one with: every program, as
# every check of the compilers, is linked statically.
function(tynnyri_header_folders language source)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
                          ${CMAKE_${language}_COMPILER} --sysroot=${TYNNYRI_SYSROOT}
                          -x ${source} -E -v /dev/null
                  OUTPUT_QUIET ERROR_VARIABLE searched)
  if(NOT searched MATCHES "#include <...> search starts here:\n(.*)\nEnd of search list")
    message(FATAL_ERROR "${CMAKE_${language}_COMPILER} did not list its header folders:\n${searched}")
  endif()
  string(REPLACE "\n" ";" searched "${CMAKE_MATCH_1}")
  set(flags "-nostdinc")
  foreach(folder IN LISTS searched)
    string(STRIP "${folder}" folder)
    file(REAL_PATH "${folder}" real)
    if(NOT real STREQUAL "/usr/${TYNNYRI_TARGET}/include")
      string(APPEND flags " -isystem \"${folder}\"")  # a folder's name may hold a blank
    endif()
  endforeach()
  set(CMAKE_${language}_FLAGS_INIT "${flags}" PARENT_SCOPE)
endfunction()
tynnyri_header_folders(C c)
tynnyri_header_folders(CXX c++)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static \"-B${TYNNYRI_SYSROOT}/usr/lib/${TYNNYRI_TARGET}/\"")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
