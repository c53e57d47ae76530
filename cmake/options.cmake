# Every option of the build, with what it does and its default. The folder
# CMakeLists files read these variables; none declares an option of its own.
# Presets (CMakePresets.json) set the combinations the team uses.

# brain_split_target_path and brain_split_vant_exe_path are needed for VANT_EXE.
include(${CMAKE_CURRENT_LIST_DIR}/helpers.cmake)

# --- What is built ---------------------------------------------------------

# The tests, the fixture suites and the benchmarks; off for a plain build of
# the programs (scripts/run.sh), which then needs no GoogleTest. Built only
# where this project is the top level: a project that adds it with
# add_subdirectory or FetchContent gets the programs and libraries, whatever
# its own BUILD_TESTING says, unless it sets BRAIN_SPLIT_BUILD_TESTING=ON.
# BRAIN_SPLIT_TESTING is the answer the folders read.
if(PROJECT_IS_TOP_LEVEL)
  option(BUILD_TESTING "Build the tests, the fixture suite and the benchmarks" ON)
  set(BRAIN_SPLIT_TESTING ${BUILD_TESTING})
else()
  option(BRAIN_SPLIT_BUILD_TESTING "Build brain_split's own tests and benchmarks inside another project" OFF)
  set(BRAIN_SPLIT_TESTING ${BRAIN_SPLIT_BUILD_TESTING})
endif()

# The benchmarks (bench/), built with the tests and never run as tests.
# The sanitizer builds and the Windows build leave them out: nothing runs them
# there.
option(BRAIN_SPLIT_BENCHMARKS "Build the benchmarks (with the tests)" ON)

# The bundled process-tree killer beside brain_split. A Windows installation
# may leave it out and use the system's own `taskkill`; the tests need the
# bundled one.
option(BRAIN_SPLIT_BUNDLE_TASKKILL "Build the bundled taskkill beside brain_split" ON)
if(NOT BRAIN_SPLIT_BUNDLE_TASKKILL AND BRAIN_SPLIT_TESTING)
  message(FATAL_ERROR "the tests need the bundled taskkill: set BRAIN_SPLIT_BUNDLE_TASKKILL=ON or BUILD_TESTING=OFF")
endif()

# The libFuzzer targets under fuzz/ (clang only; the `fuzz` preset).
option(BRAIN_SPLIT_FUZZ "Build the libFuzzer targets under fuzz/" OFF)
if(BRAIN_SPLIT_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "BRAIN_SPLIT_FUZZ needs clang (libFuzzer): use the fuzz preset")
endif()

# The daemon the suite drives, fixed when brain_split is built.
# - Unset (the default): the `vant` in the folder of brain_split's own
#   executable, found once when the suite starts. The build tree's suite finds
#   build/bin/vant; an installed or unpacked one finds the vant installed
#   beside it, so neither reaches back into the build tree.
# - -DVANT_EXE=/abs/path: that daemon, wherever the suite runs. It must be an
#   absolute path as the built programs see it (C:/... or Z:/... for Windows;
#   a Linux path in a build cross-compiled on Linux stands for Wine's Z:).
# An empty or relative value stops configuring. A value equal to the absolute
# path that earlier builds cached by default (this build's bin/vant) is read
# as unset: it names the same daemon in the build tree, and unset keeps an
# installed suite on its own vant.
brain_split_target_path(cached_default_vant_exe "${CMAKE_BINARY_DIR}/bin/vant${CMAKE_EXECUTABLE_SUFFIX}")
if(DEFINED CACHE{VANT_EXE} AND "$CACHE{VANT_EXE}" STREQUAL cached_default_vant_exe)
  unset(VANT_EXE CACHE)
endif()
if(DEFINED CACHE{VANT_EXE})
  set_property(CACHE VANT_EXE PROPERTY TYPE FILEPATH)
  set_property(CACHE VANT_EXE PROPERTY HELPSTRING "Absolute path of the vant daemon executable (unset: the vant beside brain_split)")
  brain_split_vant_exe_path(BRAIN_SPLIT_VANT_EXE "${VANT_EXE}" "${WIN32}" "${CMAKE_CROSSCOMPILING}")
  set(BRAIN_SPLIT_VANT_BESIDE_SUITE OFF)
else()
  set(BRAIN_SPLIT_VANT_EXE "vant${CMAKE_EXECUTABLE_SUFFIX}")
  set(BRAIN_SPLIT_VANT_BESIDE_SUITE ON)
endif()

# --- How it is compiled ----------------------------------------------------

# Warnings as errors: on in the CI presets (ci-*), off by default so a newer
# compiler with new warnings does not stop a user's build.
option(BRAIN_SPLIT_WERROR "Treat compiler warnings as errors" OFF)

# Sanitizers for every target of ours (the asan and tsan presets).
set(BRAIN_SPLIT_SANITIZE "" CACHE STRING "Sanitizers: empty, 'address;undefined' or 'thread'")
set_property(CACHE BRAIN_SPLIT_SANITIZE PROPERTY STRINGS "" "address;undefined" "thread")
foreach(sanitizer IN LISTS BRAIN_SPLIT_SANITIZE)
  if(NOT sanitizer MATCHES "^(address|undefined|thread)$")
    message(FATAL_ERROR "BRAIN_SPLIT_SANITIZE: unknown sanitizer '${sanitizer}' (address, undefined, thread)")
  endif()
endforeach()

# --- How the tests are built -----------------------------------------------

# The files of a test executable compiled together as one unit: GoogleTest's
# and the libraries' templates are then instantiated once per executable
# instead of once per file, which about halves the tests' build time. Names at
# file scope must therefore be unique within an executable (tests/README.md).
option(BRAIN_SPLIT_UNITY_TESTS "Compile the files of each test executable together as one unit" ON)

# GoogleTest's and the common standard headers precompiled once for every test
# executable. Off for Windows: mingw's gcc 12 loses the system-header status
# of the C++ library's headers inside a precompiled header, and its false
# array-bounds warnings on std::string then stop the build.
if(WIN32)
  set(test_pch_default OFF)
else()
  set(test_pch_default ON)
endif()
option(BRAIN_SPLIT_TEST_PCH "Precompile GoogleTest's headers for the test executables" ${test_pch_default})

# Only the unit tests of code that starts threads or processes (the tsan
# preset): single-threaded parsing and formatting code gives ThreadSanitizer
# nothing to find.
option(BRAIN_SPLIT_THREADED_TESTS_ONLY
       "Build only the unit tests of code that starts threads or processes (ThreadSanitizer)" OFF)
