// Per-test cost of the runner: a table of 10,000 trivial tests built at run
// time, handed to run_driver with the process's own command line (format,
// thread count). The caller times the whole process and divides by the count.
// With BENCH_REPORT_HWM=1 the peak resident set (VmHWM) goes to standard
// error at exit, for machines without GNU time.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/env.hpp"
#include "runner/runner.hpp"

namespace {

constexpr int TEST_COUNT = 10'000;

std::vector<runner::TestCase> trivial_table() {
  std::vector<runner::TestCase> table;
  table.reserve(TEST_COUNT);
  for (int index = 0; index < TEST_COUNT; ++index) {
    runner::TestCase test;
    // Zero-padded so that name order is index order.
    std::string number = std::to_string(index);
    test.name.text = "trivial::t" + std::string(5 - number.size(), '0') + number;
    test.origin = runner::TestOrigin::unit;
    test.body = runner::DynTestFn([] { return runner::BodyResult{}; });
    table.push_back(std::move(test));
  }
  return table;
}

void report_peak_rss() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) std::cerr << line << '\n';
  }
}

}  // namespace

int main() {
  const std::vector<runner::TestCase> table = trivial_table();
  runner::run_driver(table);
  if (platform::env_text("BENCH_REPORT_HWM") == "1") report_peak_rss();
  return 0;
}
