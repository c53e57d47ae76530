// The reference for the runner's per-test cost and memory: the same 10,000
// trivial tests as a GoogleTest binary, run serially as GoogleTest runs them.
// The caller times the process and reads its peak resident set; with
// BENCH_REPORT_HWM=1 the peak (VmHWM) also goes to standard error at the end,
// for machines without GNU time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

namespace {

constexpr int TEST_COUNT = 10'000;

class Trivial : public ::testing::TestWithParam<int> {};

TEST_P(Trivial, Passes) { SUCCEED(); }

INSTANTIATE_TEST_SUITE_P(Range, Trivial, ::testing::Range(0, TEST_COUNT));

class PeakRssReport : public ::testing::Environment {
 public:
  void TearDown() override {
    const char* wanted = std::getenv("BENCH_REPORT_HWM");
    if (wanted == nullptr || std::string_view(wanted) != "1") return;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) std::cerr << line << '\n';
    }
  }
};

// gtest_main owns main(); environments can still be added before it runs.
[[maybe_unused]] ::testing::Environment* const PEAK_RSS_REPORT =
    ::testing::AddGlobalTestEnvironment(new PeakRssReport);

}  // namespace
