// The interrupt clean-up, seen from outside: a forked process (a death test)
// installs it, makes a temporary directory, starts a child and is then
// interrupted; afterwards the child must be gone, the directory removed and
// the process ended by the very signal.
#include "platform/interrupt.hpp"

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
#include "platform/process.hpp"
#include "platform/temp_dir.hpp"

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

// Alive: listed in /proc and not a zombie.
bool alive(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const auto paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

struct Victim {
  const char* name;
  int signal;
  const char* script;
  bool close_handle;       // the child's handle released unwaited (in the background reaper's care)
  bool tries_to_exit_too;  // the process attempts its own exit right after the signal
};

// The scratch directory is made without platform::TempDir, so the forked
// victim does not inherit it as one of its own directories to remove.
class PlatformInterrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = fs::path(::testing::TempDir()) /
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

    std::raise(victim.signal);
    if (victim.tries_to_exit_too) {
      platform::hold_exit_during_interrupt();
      std::_Exit(7);
    }
    for (;;) std::this_thread::sleep_for(1s);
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
      {"SIGINT, child leaves on SIGTERM", SIGINT, POLITE, false, false},
      {"SIGTERM, child ignores SIGTERM and is killed", SIGTERM, STUBBORN, false, false},
      {"SIGINT, child handle already closed", SIGINT, POLITE, true, false},
      {"SIGTERM while the process tries to exit by itself", SIGTERM, STUBBORN, false, true},
  };
  for (const auto& victim : victims) {
    SCOPED_TRACE(victim.name);
    fs::remove(scratch_ / "ready");
    EXPECT_EXIT(run_victim(victim), ::testing::KilledBySignal(victim.signal), "");
    const auto pid = victim_child();
    ASSERT_NE(pid, 0u);
    EXPECT_TRUE(eventually([&] { return !alive(pid); }, 3000ms)) << "child " << pid << " still running";
    EXPECT_TRUE(fs::is_empty(scratch_ / "tmp"));
  }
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
  EXPECT_TRUE(fs::is_empty(scratch_ / "tmp"));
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
