// How a runner process ends when its surroundings fail: standard output
// closed under it, and a worker count from the environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/machinery/spawn.hpp"
#include "support/e2e_support.hpp"

namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

TEST(RunnerProcess, ClosedStdoutEndsTheRunWithTheIoErrorAndStatus101) {
  platform::Command command;
  command.program = e2e::bin("sample_suite");
  command.args = {"--test-threads", "1", "slow::sleeps"};
  // The result line comes a second after the start: by then the reader of
  // standard output is surely gone, whatever the header line met.
  command.env_overrides = {{"SAMPLE_SUITE_SLEEP_MS", "1000"}};
  command.stdin_mode = platform::StdinMode::empty;
  command.stdout_mode = platform::OutputMode::pipe;
  command.stderr_mode = platform::OutputMode::pipe;
  command.creation_flags = platform::CREATE_NO_WINDOW_FLAG;
  auto child = platform::spawn(command);
  ASSERT_TRUE(child) << child.error().render();
  child->close_stdout();
  const auto output = child->read_output();
  const auto status = child->wait();
  ASSERT_TRUE(output) << output.error().render();
  ASSERT_TRUE(status) << status.error().render();
  EXPECT_EQ(status->code, 101) << status->render();
  // The system's own text for the failed write (POSIX: "Broken pipe (os
  // error 32"; Windows: "The pipe is being closed. (os error 232"), then its kind.
  EXPECT_THAT(output->stderr_bytes, StartsWith("error: "));
  EXPECT_THAT(output->stderr_bytes, HasSubstr(" (os error "));
  EXPECT_THAT(output->stderr_bytes, EndsWith(", kind: broken pipe)\n"));
}

TEST(RunnerProcess, ThreadsVariableIsIgnoredWhenTheCommandLineSetsTheCount) {
  const auto result =
      e2e::run({e2e::bin("sample_suite"), {"--test-threads", "2", "pass"}, {{"TESTRUN_THREADS", "abc"}}});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("2 passed"));
}

}  // namespace
