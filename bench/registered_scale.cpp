// The runner at scale: N trivial tests registered through the public
// registration API while the program's statics are initialised, run by
// runner_main's main() with the process's own command line. N comes from
// BENCH_TEST_COUNT (default 100,000), read before anything is registered,
// so that one binary measures every size. The tests are made in a loop:
// the binary compiles as quickly at 100,000 tests as at 10.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/scale_count.hpp"
#include "runner/runner.hpp"

namespace {

runner::BodyResult trivial() { return std::nullopt; }

struct RegisterTrivialTests {
  RegisterTrivialTests() {
    const std::size_t count = bench::scale_test_count(std::getenv(bench::SCALE_COUNT_VAR));
    for (std::size_t index = 0; index < count; ++index) {
      runner::TestCase test;
      test.name.text = "scale::" + bench::scale_test_name(index);
      test.source_path = __FILE__;
      test.start_line = test.end_line = __LINE__;
      test.start_col = 1;
      test.end_col = 1;
      test.origin = runner::TestOrigin::integration;
      test.body = runner::TestFn{&trivial};
      runner::register_test(std::move(test));
    }
  }
};

const RegisterTrivialTests REGISTER_TRIVIAL_TESTS;

}  // namespace
