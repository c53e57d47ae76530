// Process accounting on every system: a process that a test's child started
// and left behind (its parent ended, its handle released) is found in the
// test's account only, with its program, and ended by it. POSIX follows it
// by its marker, Windows by the account's job. An executable of its own: on
// POSIX the process becomes a child subreaper.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/machinery/interrupt.hpp"
#include "platform/machinery/process_accounting.hpp"
#include "platform/machinery/spawn.hpp"
#include "process_helper_command.hpp"
#include "support/process_probe.hpp"

namespace {

using namespace std::chrono_literals;

template <typename Predicate>
bool holds_within(std::chrono::milliseconds limit, Predicate holds) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The helper starts a sleeper, tells its id and ends: the sleeper has lost
// its parent.
std::uint32_t leave_a_sleeper_behind() {
  const auto done = process_helper::run({"spawn-sleeper", "60000"});
  EXPECT_TRUE(done.status.success()) << done.output.stderr_bytes;
  return static_cast<std::uint32_t>(std::stoul(done.output.stdout_bytes));
}

bool lists(const std::vector<platform::AccountedProcess>& processes, std::uint32_t pid) {
  for (const auto& process : processes) {
    if (process.pid == pid) return true;
  }
  return false;
}

TEST(ProcessAccountingEverywhere, AnOrphanedGrandchildIsFoundInItsAccountOnlyAndEnded) {
  platform::ProcessAccount account;
  platform::ProcessAccount other;
  std::uint32_t sleeper = 0;
  {
    const platform::AccountScope scope(account);
    sleeper = leave_a_sleeper_behind();
  }
  ASSERT_NE(sleeper, 0u);
  ASSERT_TRUE(process_probe::alive(sleeper));
  const auto live = account.live();
  ASSERT_TRUE(lists(live, sleeper)) << "the orphaned sleeper is not in its account";
  for (const auto& process : live) {
    if (process.pid == sleeper) {
      EXPECT_NE(process.program.find("process_helper"), std::string::npos) << process.program;
    }
  }
  EXPECT_FALSE(lists(other.live(), sleeper)) << "another account found it";

  const auto ended = account.end_all(2s);
  EXPECT_TRUE(lists(ended, sleeper));
  EXPECT_TRUE(holds_within(5s, [&] { return !process_probe::alive(sleeper); })) << "the sleeper still runs";
  EXPECT_TRUE(account.live().empty());
  // Nothing left: a second end finds nothing and is no error.
  EXPECT_TRUE(account.end_all(2s).empty());
}

TEST(ProcessAccountingEverywhere, AnAccountInWhichNothingStartedFindsNothing) {
  platform::ProcessAccount account;
  EXPECT_TRUE(account.live().empty());
  EXPECT_TRUE(account.end_all(1s).empty());
}

TEST(ProcessAccountingEverywhere, TheAccountsVariablesReachItsProcessesAndTheCommandsOwnWin) {
  platform::ProcessAccount account;
  account.set_child_variable("ACCOUNT_TEST_ATTEMPT", "1");
  account.set_child_variable("ACCOUNT_TEST_ATTEMPT", "3");  // set again: the last value holds
  account.set_child_variable("ACCOUNT_TEST_OWN", "from the account");
  const platform::AccountScope scope(account);
  const auto inherited = process_helper::run({"env", "ACCOUNT_TEST_ATTEMPT"});
  EXPECT_EQ(inherited.output.stdout_bytes, "3\n");
  const auto overridden =
      process_helper::run({"env", "ACCOUNT_TEST_OWN"}, {{"ACCOUNT_TEST_OWN", "from the command"}});
  EXPECT_EQ(overridden.output.stdout_bytes, "from the command\n");
}

TEST(ProcessAccountingEverywhere, AProcessStartedOutsideAnyAccountGetsNoneOfItsVariables) {
  platform::ProcessAccount account;
  account.set_child_variable("ACCOUNT_TEST_ATTEMPT", "2");
  const auto outside = process_helper::run({"env", "ACCOUNT_TEST_ATTEMPT"});
  EXPECT_EQ(outside.output.stdout_bytes, "<unset>\n");
}

}  // namespace

int main(int argc, char** argv) {
  // As the runner does it, before any thread starts: with the interrupt
  // clean-up, so that (Windows) each child is in the run's kill-on-close job
  // too and the account's job is nested in it.
  if (!platform::enable_process_accounting()) return 1;
  if (!platform::install_interrupt_cleanup()) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
