# Precompiled headers for the test executables. GoogleTest's headers and the
# standard headers most test files include are parsed once per build into
# `test_pch`, and every test target reuses that header instead of parsing
# them again (about a third of a test file's compile time).
#   brain_split_test_pch(<target>)   makes <target> reuse the header
# On with BRAIN_SPLIT_TEST_PCH (cmake/options.cmake; off for Windows).
if(BRAIN_SPLIT_TEST_PCH)
  set(test_pch_source "${CMAKE_BINARY_DIR}/test_pch/test_pch.cpp")
  file(CONFIGURE OUTPUT "${test_pch_source}" CONTENT "// Carries the tests' precompiled header.\n")
  add_library(test_pch OBJECT "${test_pch_source}")
  # Built with the flags of the targets that reuse it.
  target_link_libraries(test_pch PRIVATE GTest::gtest GTest::gmock brain_split::build_flags)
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
