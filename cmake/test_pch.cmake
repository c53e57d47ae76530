# Precompiled headers for the test executables. GoogleTest's headers and the
# standard headers most test files include are parsed once per build into
# `test_pch`, and every test target reuses that header instead of parsing
# them again (about a third of a test file's compile time).
#   brain_split_test_pch(<target>)   makes <target> reuse the header
# Off for Windows: mingw's gcc 12 loses the system-header status of the C++
# library's headers inside a precompiled header, and its false array-bounds
# warnings on std::string then stop the build.
if(WIN32)
  set(test_pch_default OFF)
else()
  set(test_pch_default ON)
endif()
option(BRAIN_SPLIT_TEST_PCH "Precompile GoogleTest's headers for the test executables" ${test_pch_default})

if(BRAIN_SPLIT_TEST_PCH)
  set(test_pch_source "${CMAKE_BINARY_DIR}/test_pch/test_pch.cpp")
  file(CONFIGURE OUTPUT "${test_pch_source}" CONTENT "// Carries the tests' precompiled header.\n")
  add_library(test_pch OBJECT "${test_pch_source}")
  target_link_libraries(test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <chrono> <filesystem> <fstream> <functional> <map> <memory>
    <optional> <sstream> <string> <thread> <vector>)
endif()

function(brain_split_test_pch target)
  if(BRAIN_SPLIT_TEST_PCH)
    target_precompile_headers(${target} REUSE_FROM test_pch)
  endif()
endfunction()
