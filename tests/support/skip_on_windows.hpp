// Skipping a test on Windows with its reason, written in the test itself:
// there the test reports itself skipped (CTest counts it as passed), and it
// runs everywhere else.
#pragma once

#include <gtest/gtest.h>

namespace test_support {

#ifdef _WIN32
inline constexpr bool ON_WINDOWS = true;
#else
inline constexpr bool ON_WINDOWS = false;
#endif

}  // namespace test_support

// Ends the current test as skipped on Windows, saying why. Use it as the
// first statement of the test body.
#define SKIP_ON_WINDOWS(reason)                                         \
  do {                                                                  \
    if constexpr (::test_support::ON_WINDOWS) GTEST_SKIP() << (reason); \
  } while (false)
