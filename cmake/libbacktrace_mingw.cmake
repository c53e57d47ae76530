# GCC's libbacktrace for the Windows build, as the `gcc_backtrace` target.
# Debian's mingw-w64 ships no libbacktrace, so it is compiled from GCC's own
# sources (package gcc-12-source): at build time only libbacktrace/, the
# shared include/ headers and the autoconf helpers its configure script looks
# for one level up are unpacked into the build tree, configured for the
# target with the cross compiler and built with make. Its PE/COFF reader
# finds the debug information in the executable itself. Its debug
# information names its files relative to libbacktrace/ in the build, so
# neither the archive installed beside the runner nor the programs linking it
# hold a path of the build tree.
include(ExternalProject)

file(GLOB gcc_source_tarball /usr/src/gcc-12/gcc-*.tar.xz)
list(FILTER gcc_source_tarball INCLUDE REGEX "/gcc-[0-9][^/]*\\.tar\\.xz$")
if(NOT gcc_source_tarball)
  message(FATAL_ERROR "GCC sources not found in /usr/src/gcc-12 (package gcc-12-source), "
                      "needed to build libbacktrace for Windows")
endif()
list(GET gcc_source_tarball 0 gcc_source_tarball)
find_program(LIBBACKTRACE_MAKE NAMES make gmake REQUIRED)
find_program(LIBBACKTRACE_TAR NAMES tar REQUIRED)
execute_process(COMMAND ${CMAKE_C_COMPILER} -dumpmachine OUTPUT_VARIABLE libbacktrace_host
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(libbacktrace_dir ${CMAKE_BINARY_DIR}/libbacktrace)
set(libbacktrace_source ${libbacktrace_dir}/src)
set(libbacktrace_build ${libbacktrace_dir}/build)
set(libbacktrace_include ${libbacktrace_dir}/include)
set(libbacktrace_archive ${libbacktrace_build}/.libs/libbacktrace.a)
# The imported target's include directory must exist when CMake generates.
file(MAKE_DIRECTORY ${libbacktrace_include})

set(members libbacktrace include config.guess config.sub install-sh ltmain.sh missing mkinstalldirs)
list(TRANSFORM members PREPEND "gcc-*/")

ExternalProject_Add(libbacktrace_mingw
  PREFIX ${libbacktrace_dir}
  SOURCE_DIR ${libbacktrace_source}
  BINARY_DIR ${libbacktrace_build}
  DOWNLOAD_COMMAND ${LIBBACKTRACE_TAR} -xJf ${gcc_source_tarball} -C ${libbacktrace_source}
                   --strip-components=1 --wildcards --no-wildcards-match-slash ${members}
  CONFIGURE_COMMAND ${libbacktrace_source}/libbacktrace/configure --host=${libbacktrace_host}
                    CC=${CMAKE_C_COMPILER} "CFLAGS=-O2 -g -ffile-prefix-map=${libbacktrace_dir}/=libbacktrace/"
  BUILD_COMMAND ${LIBBACKTRACE_MAKE}
  # backtrace.h includes gstdint.h, which configure writes.
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy ${libbacktrace_source}/libbacktrace/backtrace.h
                  ${libbacktrace_build}/gstdint.h ${libbacktrace_include}
  BUILD_BYPRODUCTS ${libbacktrace_archive}
  LOG_DOWNLOAD ON LOG_CONFIGURE ON LOG_BUILD ON LOG_OUTPUT_ON_FAILURE ON)

add_library(gcc_backtrace STATIC IMPORTED GLOBAL)
set_target_properties(gcc_backtrace PROPERTIES IMPORTED_LOCATION ${libbacktrace_archive})
target_include_directories(gcc_backtrace INTERFACE ${libbacktrace_include})
add_dependencies(gcc_backtrace libbacktrace_mingw)
# This libbacktrace maps addresses to the executable's debug information as
# if it were loaded at its preferred base; address space randomisation
# would load it elsewhere and every frame would be misnamed. Executables that
# symbolise their own frames therefore keep a fixed base.
target_link_options(gcc_backtrace INTERFACE -Wl,--disable-dynamicbase)
