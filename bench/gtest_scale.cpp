// GoogleTest's side of the scale benchmark: the same N trivial tests as
// bench_registered_scale (N from BENCH_TEST_COUNT, default 100,000), each
// registered dynamically while the program's statics are initialised, and
// run by gtest_main with the process's own command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bench/scale_count.hpp"

namespace {

class Trivial : public ::testing::Test {
 public:
  void TestBody() override {}
};

struct RegisterTrivialTests {
  RegisterTrivialTests() {
    const std::size_t count = bench::scale_test_count(std::getenv(bench::SCALE_COUNT_VAR));
    for (std::size_t index = 0; index < count; ++index) {
      // The same names as the runner's "scale::t000042": suite "scale", test "t000042".
      ::testing::RegisterTest("scale", bench::scale_test_name(index).c_str(), nullptr, nullptr, __FILE__,
                              __LINE__, []() -> ::testing::Test* { return new Trivial; });
    }
  }
};

const RegisterTrivialTests REGISTER_TRIVIAL_TESTS;

}  // namespace
