// hello_suite: a small suite written against the runner's public header
// alone. Its tests register themselves (passing, expecting a panic, ignored,
// and a benchmark) and check with the typed checks, whose failure reports
// show both values; the runner_main library provides main().
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "runner/runner.hpp"

namespace {

std::string greet(const std::string& who) {
  if (who.empty()) runner::panic("no name to greet");
  return "hello, " + who;
}

}  // namespace

TESTRUN_TEST("greeting::greets_by_name") { runner::assert_eq(greet("world"), "hello, world"); }

TESTRUN_TEST_SHOULD_PANIC_WITH("greeting::refuses_empty_name", "no name") { greet(""); }

TESTRUN_TEST_IGNORED_BECAUSE("greeting::over_the_network", "needs a network") {
  runner::assert_eq(greet("server"), "hello, server", "a remote greeting");
}

TESTRUN_TEST("maths::sums_to_triangle_number") {
  std::vector<int> values(100);
  std::iota(values.begin(), values.end(), 1);
  runner::assert_eq(std::accumulate(values.begin(), values.end(), 0), 5050, "1 + ... + 100");
  runner::assert_near(std::accumulate(values.begin(), values.end(), 0.0) / 100, 50.5, 1e-12, "the mean");
}

TESTRUN_BENCH("bench::sums_a_vector", bencher) {
  std::vector<std::uint64_t> values(1024);
  std::iota(values.begin(), values.end(), 1);
  bencher.iter([&] { return std::accumulate(values.begin(), values.end(), std::uint64_t{0}); });
}
