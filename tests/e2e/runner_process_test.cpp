// How a runner process ends when its surroundings fail: standard output
// closed under it, and a worker count from the environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/e2e_support.hpp"

namespace {

using testing::HasSubstr;

TEST(RunnerProcess, ClosedStdoutEndsTheRunWithTheIoErrorAndStatus101) {
  // The reader of the pipe (true) is gone before sample_suite writes.
  const auto result = e2e::run(
      {"/bin/bash",
       {"-c", R"((sleep 0.5; exec "$0" --test-threads 1 pass) | true; echo "status ${PIPESTATUS[0]}" >&2)",
        e2e::bin("sample_suite")},
       {}});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "error: Broken pipe (os error 32, kind: broken pipe)\nstatus 101\n");
}

TEST(RunnerProcess, ThreadsVariableIsIgnoredWhenTheCommandLineSetsTheCount) {
  const auto result =
      e2e::run({e2e::bin("sample_suite"), {"--test-threads", "2", "pass"}, {{"TESTRUN_THREADS", "abc"}}});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("2 passed"));
}

}  // namespace
