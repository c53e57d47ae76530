// The clean-up before a process ends, seen from outside: a forked process (a
// death test) installs it, makes a temporary directory, starts a child and
// then ends: interrupted, by an early end of its own, or killed outright.
// Afterwards the child must be gone, the directory removed and the process
// ended as it was meant to (by the very signal, or with its own status).
#include "platform/machinery/interrupt.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/env.hpp"
#include "platform/machinery/spawn.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "support/process_probe.hpp"
#include "tests/common/run_leftovers.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Leaves at once on SIGTERM.
constexpr const char* POLITE = "echo > \"$1\"; exec sleep 30";
// Ignores SIGTERM (the disposition survives exec): only the kill after the
// grace period ends it.
constexpr const char* STUBBORN = "trap '' TERM; echo > \"$1\"; exec sleep 30";

// Exit codes of a victim whose set-up failed, so the death test says why.
enum SetupFailure { INSTALL_FAILED = 90, TEMP_DIR_FAILED, SPAWN_FAILED, NEVER_READY };

bool eventually(const auto& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

using process_probe::alive;

// How the victim ends once set up.
enum class End {
  signal,               // the signal is raised
  signal_then_exit,     // the signal is raised, then the process attempts its own exit
  own_exit,             // an early end of its own: clean_up_before_exit(), then _Exit(OWN_STATUS)
  own_exit_interrupted  // the same, with the signal arriving while the clean-up waits for the child
};

constexpr int OWN_STATUS = 5;

struct Victim {
  const char* name;
  int signal;
  const char* script;
  bool close_handle;  // the child's handle released unwaited (in the background reaper's care)
  End end;
};

// The scratch directory is made without platform::TempDir, so the forked
// victim does not inherit it as one of its own directories to remove.
class PlatformInterrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ =
        fs::path(::testing::TempDir()) /
        ("platform_interrupt_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(scratch_ / "tmp");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  // In the forked victim: set up, get interrupted, and never return.
  [[noreturn]] void run_victim(const Victim& victim) const {
    platform::set_env("TMPDIR", (scratch_ / "tmp").string());
    if (!platform::install_interrupt_cleanup()) std::_Exit(INSTALL_FAILED);
    auto dir = platform::TempDir::create();
    if (!dir) std::_Exit(TEMP_DIR_FAILED);
    fs::create_directories(fs::path(dir->path()) / "nested" / "deeper");
    std::ofstream(fs::path(dir->path()) / "nested" / "deeper" / "file") << "left behind unless removed";

    const fs::path ready = scratch_ / "ready";
    platform::Command command;
    command.program = "/bin/sh";
    command.args = {"-c", victim.script, "sh", ready.string()};
    auto child = platform::spawn(command);
    if (!child) std::_Exit(SPAWN_FAILED);
    std::ofstream(scratch_ / "pid") << child->pid();
    if (!eventually([&] { return fs::exists(ready); }, 5000ms)) std::_Exit(NEVER_READY);
    if (victim.close_handle) child->close();

    switch (victim.end) {
      case End::signal: std::raise(victim.signal); break;
      case End::signal_then_exit:
        std::raise(victim.signal);
        platform::hold_exit_during_interrupt();
        std::_Exit(7);
      case End::own_exit_interrupted:
        // Well inside the grace period a child that ignores SIGTERM gets.
        std::thread([signal = victim.signal] {
          std::this_thread::sleep_for(300ms);
          std::raise(signal);
        }).detach();
        [[fallthrough]];
      case End::own_exit: platform::clean_up_before_exit(); std::_Exit(OWN_STATUS);
    }
    for (;;) std::this_thread::sleep_for(1s);
  }

  // Runs the victim as a death test that must end as `ends`, then checks
  // that its child and its directory are gone.
  template <class Ending>
  void expect_cleaned_up(const Victim& victim, const Ending& ends) {
    SCOPED_TRACE(victim.name);
    fs::remove(scratch_ / "ready");
    fs::remove(scratch_ / "pid");
    // Each row starts clean, whatever an earlier one left.
    fs::remove_all(scratch_ / "tmp");
    fs::create_directories(scratch_ / "tmp");
    EXPECT_EXIT(run_victim(victim), ends, "");
    const auto pid = victim_child();
    ASSERT_NE(pid, 0u);
    // A killed victim's sentinel gives the child the grace period too.
    EXPECT_TRUE(eventually([&] { return !alive(pid); }, platform::INTERRUPT_GRACE + 3000ms))
        << "child " << pid << " still running";
    EXPECT_TRUE(eventually([&] { return test_support::holds_nothing_of_the_run(scratch_ / "tmp"); }, 3000ms));
    if (alive(pid)) {
      platform::Command kill;
      kill.program = "/bin/kill";
      kill.args = {"-KILL", std::to_string(pid)};
      (void)platform::run_to_completion(kill);
    }
  }

  std::uint32_t victim_child() const {
    std::ifstream in(scratch_ / "pid");
    std::uint32_t pid = 0;
    in >> pid;
    return pid;
  }

  fs::path scratch_;
};

TEST_F(PlatformInterrupt, ChildrenAndTempDirsAreCleanedUpAndTheSignalEndsTheProcess) {
  const Victim victims[] = {
      {"SIGINT, child leaves on SIGTERM", SIGINT, POLITE, false, End::signal},
      {"SIGTERM, child ignores SIGTERM and is killed", SIGTERM, STUBBORN, false, End::signal},
      {"SIGHUP, child leaves on SIGTERM", SIGHUP, POLITE, false, End::signal},
      {"SIGQUIT, child ignores SIGTERM and is killed", SIGQUIT, STUBBORN, false, End::signal},
      {"SIGINT, child handle already closed", SIGINT, POLITE, true, End::signal},
      {"SIGTERM while the process tries to exit by itself", SIGTERM, STUBBORN, false, End::signal_then_exit},
      {"SIGTERM during an early end's clean-up", SIGTERM, STUBBORN, false, End::own_exit_interrupted},
  };
  for (const auto& victim : victims) expect_cleaned_up(victim, ::testing::KilledBySignal(victim.signal));
}

// An early end of the process's own: the same clean-up, then its own status.
TEST_F(PlatformInterrupt, EarlyEndCleansUpAndKeepsItsStatus) {
  const Victim victims[] = {
      {"child leaves on SIGTERM", 0, POLITE, false, End::own_exit},
      {"child ignores SIGTERM and is killed", 0, STUBBORN, true, End::own_exit},
  };
  for (const auto& victim : victims) expect_cleaned_up(victim, ::testing::ExitedWithCode(OWN_STATUS));
}

// Killed outright, the process runs no code of its own: its sentinel does
// the clean-up.
TEST_F(PlatformInterrupt, KilledOutrightTheSentinelCleansUp) {
  const Victim victims[] = {
      {"child leaves on SIGTERM", SIGKILL, POLITE, false, End::signal},
      {"child ignores SIGTERM and is killed", SIGKILL, STUBBORN, true, End::signal},
  };
  for (const auto& victim : victims) expect_cleaned_up(victim, ::testing::KilledBySignal(SIGKILL));
}

TEST_F(PlatformInterrupt, SignalIgnoredBeforeInstallStaysIgnored) {
  const auto statement = [this] {
    platform::set_env("TMPDIR", (scratch_ / "tmp").string());
    std::signal(SIGINT, SIG_IGN);
    if (!platform::install_interrupt_cleanup()) std::_Exit(INSTALL_FAILED);
    auto dir = platform::TempDir::create();
    if (!dir) std::_Exit(TEMP_DIR_FAILED);
    std::raise(SIGINT);
    std::this_thread::sleep_for(200ms);
    // Still here, directory intact: now an interrupt that is handled.
    if (!fs::is_directory(dir->path())) std::_Exit(3);
    std::raise(SIGTERM);
    for (;;) std::this_thread::sleep_for(1s);
  };
  EXPECT_EXIT(statement(), ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(test_support::holds_nothing_of_the_run(scratch_ / "tmp"));
}

TEST_F(PlatformInterrupt, OrderlyExitStopsTheWatcherAndKeepsTheStatus) {
  const auto statement = [] {
    if (!platform::install_interrupt_cleanup()) std::_Exit(INSTALL_FAILED);
    if (!platform::install_interrupt_cleanup()) std::_Exit(INSTALL_FAILED);
    platform::hold_exit_during_interrupt();
    std::exit(4);
  };
  EXPECT_EXIT(statement(), ::testing::ExitedWithCode(4), "");
}

}  // namespace
