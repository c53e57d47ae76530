// brain_split against a daemon that behaves like runit or daemontools: a
// dead brain is replaced the instant the broker learns of it, with no
// standby, and brains stay when the broker is killed. The suite's stop holds
// the broker before its last tree kill, so no brain is started between that
// kill and the broker's end: run after run, with leaks failing the run,
// every test passes, no leak is named and nothing of the run is left.
// POSIX only: what is left is found through /proc.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "leak_harness.hpp"
#include "support/e2e_support.hpp"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

// 100 runs in all, in four CTest tests that may run side by side.
constexpr int RUNS_PER_BATCH = 25;

class BrainSplitInstantRespawn : public testing::TestWithParam<int> {};

TEST_P(BrainSplitInstantRespawn, StopLeavesNoBrainBehind) {
  for (int run_number = 0; run_number < RUNS_PER_BATCH; ++run_number) {
    SCOPED_TRACE("run " + std::to_string(run_number));
    leak_e2e::BrainSplitRun run({"--test-threads", "2"},
                                {{"VANT_FAULT", "instant-respawn"}, {"TESTRUN_LEAKS", "fail"}});
    const bool ended = run.output_ends_within(60'000ms);
    const auto status = run.wait_exit(5'000ms);
    run.expect_nothing_left();
    const std::string out = run.output().stdout_bytes;
    ASSERT_TRUE(ended && status) << out;
    EXPECT_EQ(status->code, 0) << out << run.output().stderr_bytes;
    EXPECT_THAT(out, HasSubstr("test result: ok. 2 passed; 0 failed;"));
    EXPECT_THAT(out, testing::Not(HasSubstr("leaked process")));
    EXPECT_EQ(run.output().stderr_bytes, "");
    if (testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Batches, BrainSplitInstantRespawn, testing::Range(0, 4));

}  // namespace
