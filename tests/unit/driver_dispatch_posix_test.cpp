// The driver's event handling while an interrupt (a POSIX signal) is being
// cleaned up: no event is handled any more.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "platform/file.hpp"
#include "platform/machinery/interrupt.hpp"
#include "platform/machinery/spawn.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "runner/driver/dispatch.hpp"
#include "dispatch_doubles.hpp"

namespace {

using namespace std::chrono_literals;
namespace outcome = runner::outcome;
using dispatch_doubles::completion;
using dispatch_doubles::RecordingReporter;

// While an interrupt's clean-up is under way, a result that comes in (as
// when a test fails because the clean-up stopped its daemon) reaches neither
// the reporter nor the log: the dispatcher waits for the clean-up to end the
// process by the signal. A child that ignores SIGTERM keeps the clean-up busy
// for its grace period, long after the result came in.
TEST(RunEventHandler, NothingIsReportedOnceAnInterruptIsBeingCleanedUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto scratch = platform::TempDir::create();
  ASSERT_TRUE(scratch);
  const std::string ready = scratch->path() + "/ready";
  const auto statement = [&] {
    if (!platform::install_interrupt_cleanup()) std::_Exit(90);
    platform::Command stubborn;
    stubborn.program = "/bin/sh";
    stubborn.args = {"-c", "trap '' TERM; echo > \"$1\"; exec sleep 30", "sh", ready};
    stubborn.stdin_mode = platform::StdinMode::empty;
    auto child = platform::spawn(stubborn);
    if (!child) std::_Exit(91);
    for (int waited = 0; !platform::path_exists(ready); ++waited) {
      if (waited == 500) std::_Exit(92);
      std::this_thread::sleep_for(10ms);
    }

    std::raise(SIGTERM);
    runner::RunTally tally;
    RecordingReporter reporter;
    runner::EventDispatcher dispatcher(reporter, tally);
    (void)dispatcher.dispatch_event(runner::event::TestCompleted{completion("late", outcome::Failed{})});
    for (const auto& call : reporter.calls) std::cerr << call << "\n";
    platform::hold_exit_during_interrupt();
    std::_Exit(0);
  };
  EXPECT_EXIT(statement(), ::testing::KilledBySignal(SIGTERM),
              ::testing::Not(::testing::HasSubstr("result late")));
}

}  // namespace
