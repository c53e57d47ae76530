// brain_split end to end against a daemon that misbehaves (the bundled one's
// faults), on both systems: workers that escape the brain's tree and brains
// that outlive their broker are named under their test and ended, and a
// status probe that never returns is bounded by TESTRUN_KILL_AFTER.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/e2e_support.hpp"
#include "vant_harness.hpp"

namespace {

using testing::HasSubstr;

struct LeakLine {
  std::uint32_t pid;
  std::string text;
};

// The "leaked process PID (...)" lines that follow the result line of
// `test`, up to the next test's line.
std::vector<LeakLine> leaks_after(const std::string& out, const std::string& test) {
  std::vector<LeakLine> leaks;
  const std::string result_line = "test " + test + " ... ok\n";
  auto at = out.find(result_line);
  if (at == std::string::npos) return leaks;
  at += result_line.size();
  const std::string prefix = "leaked process ";
  while (out.compare(at, prefix.size(), prefix) == 0) {
    const auto end = out.find('\n', at);
    if (end == std::string::npos) break;
    leaks.push_back(
        {static_cast<std::uint32_t>(std::stoul(out.substr(at + prefix.size()))), out.substr(at, end - at)});
    at = end + 1;
  }
  return leaks;
}

struct LeakCase {
  const char* fault;
  std::size_t least_per_test;  // leaks each test must name at least
  std::size_t least_per_run;   // and the run as a whole
  friend void PrintTo(const LeakCase& leak_case, std::ostream* os) { *os << leak_case.fault; }
};

class BrainSplitAgainstALeakingDaemon : public testing::TestWithParam<LeakCase> {};

TEST_P(BrainSplitAgainstALeakingDaemon, NamesEachLeakUnderItsTestAndEndsIt) {
  const auto result = e2e::brain_split({"--test-threads", "1"}, {{"VANT_FAULT", GetParam().fault}});
  ASSERT_FALSE(result.timed_out) << result.out;
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  std::size_t named = 0;
  for (const char* test : {e2e::BROKER_TEST, e2e::SEED_TEST}) {
    const auto leaks = leaks_after(result.out, test);
    named += leaks.size();
    EXPECT_GE(leaks.size(), GetParam().least_per_test) << test << "\n" << result.out;
    for (const auto& leak : leaks) {
      EXPECT_THAT(leak.text, HasSubstr("vant")) << "the leak names its program";
      EXPECT_THAT(leak.text, testing::EndsWith(", ended"));
      EXPECT_TRUE(vant_e2e::eventually([&] { return !vant_e2e::alive(leak.pid); }))
          << leak.text << ": still runs\n"
          << result.out;
    }
  }
  EXPECT_GE(named, GetParam().least_per_run) << result.out;
  EXPECT_THAT(result.out, HasSubstr("test result: ok. 2 passed; 0 failed;"));
}

// A broker stopped before its brains have started their workers (or its
// standby) leaves nothing behind: the leaks are certain in the run, not in
// each test.
INSTANTIATE_TEST_SUITE_P(Faults, BrainSplitAgainstALeakingDaemon,
                         testing::Values(LeakCase{"brain-session-worker", 0, 1},
                                         LeakCase{"brain-outlives-broker-kill", 0, 1},
                                         LeakCase{"brain-own-env-worker", 0, 1}),
                         [](const auto& param_info) {
                           std::string name = param_info.param.fault;
                           std::erase(name, '-');
                           return name;
                         });

TEST(BrainSplitAgainstALeakingDaemon, LeaksFailTheTestWhenAskedTo) {
  const auto result =
      e2e::brain_split({e2e::SEED_TEST}, {{"VANT_FAULT", "brain-session-worker"}, {"TESTRUN_LEAKS", "fail"}});
  ASSERT_FALSE(result.timed_out) << result.out;
  EXPECT_EQ(result.exit_code, 101) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr(std::string("test ") + e2e::SEED_TEST + " ... FAILED\n"));
  EXPECT_THAT(result.out, HasSubstr("leaked process "));
}

TEST(BrainSplitAgainstAHangingDaemon, KillAfterEndsAStatusProbeThatNeverReturns) {
  const auto result = e2e::brain_split(
      {e2e::SEED_TEST}, {{"VANT_FAULT", "status-hang-after-brain-death"}, {"TESTRUN_KILL_AFTER", "3"}});
  ASSERT_FALSE(result.timed_out) << result.out;
  EXPECT_EQ(result.exit_code, 101) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr(std::string("test ") + e2e::SEED_TEST + " ... FAILED\n"));
  EXPECT_THAT(result.out,
              HasSubstr("\ntest stopped after 3s (TESTRUN_KILL_AFTER): its processes were ended\n"));
  EXPECT_THAT(result.out, HasSubstr("test result: FAILED. 0 passed; 1 failed;"));
}

}  // namespace
