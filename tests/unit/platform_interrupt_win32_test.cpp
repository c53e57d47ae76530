// The clean-up before a process ends, on Windows, seen from outside: the
// helper program installs it, makes a temporary directory, starts a sleeping
// child and then ends early by itself or is killed outright. Afterwards the
// child must be gone (killed outright: through the kill-on-close job) and,
// after an early end, the directory removed. This test process installs the
// clean-up too, so the helper runs inside its job: the helper's own job is a
// nested one.
#include "platform/machinery/interrupt.hpp"
#include "platform/machinery/spawn.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "process_helper_command.hpp"

#include "platform/win32/windows.hpp"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether the process still runs; a process that cannot be opened any more is gone.
bool alive(std::uint32_t pid) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return false;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

bool eventually(const auto& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Ends a leftover child so that no test leaves one behind.
void kill_if_alive(std::uint32_t pid) {
  const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  if (process == nullptr) return;
  ::TerminateProcess(process, 1);
  ::CloseHandle(process);
}

class PlatformInterruptWin32 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(platform::install_interrupt_cleanup()); }
};

TEST_F(PlatformInterruptWin32, EarlyEndTerminatesChildrenRemovesDirsAndKeepsItsStatus) {
  const auto run =
      process_helper::run({"install-cleanup", "temp-dir", "spawn-sleeper", "100000", "early-exit", "5"});
  std::istringstream lines(run.output.stdout_bytes);
  std::string dir;
  std::uint32_t sleeper = 0;
  lines >> dir >> sleeper;
  EXPECT_EQ(run.status.code, 5) << run.output.stderr_bytes;
  ASSERT_NE(sleeper, 0u) << run.output.stdout_bytes;
  EXPECT_TRUE(eventually([&] { return !alive(sleeper); }, 3000ms))
      << "sleeper " << sleeper << " still running";
  EXPECT_FALSE(fs::exists(dir)) << dir;
  kill_if_alive(sleeper);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// Killed outright, the helper runs no code of its own: closing its job (the
// system does, as the process ends) ends the child, and the directory
// watcher it started removes its directory. The job is nested in this
// process's own one.
TEST_F(PlatformInterruptWin32, KilledOutrightTheJobEndsTheChildrenAndTheWatcherRemovesTheDirs) {
  auto scratch = platform::TempDir::create();
  ASSERT_TRUE(scratch);
  const std::string ready = scratch->path() + "\\ready";
  platform::Command command = process_helper::command(
      {"install-cleanup", "temp-dir", "spawn-sleeper", "100000", "mark", ready, "sleep", "100000"});
  command.stdin_mode = platform::StdinMode::empty;
  command.stdout_mode = platform::OutputMode::pipe;
  command.stderr_mode = platform::OutputMode::pipe;
  command.creation_flags = platform::CREATE_NO_WINDOW_FLAG;
  auto helper = platform::spawn(command);
  ASSERT_TRUE(helper) << helper.error().render();
  const bool marked = eventually([&] { return fs::exists(ready); }, 10000ms);
  EXPECT_TRUE(helper->terminate());
  auto output = helper->read_output();
  ASSERT_TRUE(output) << output.error().render();
  ASSERT_TRUE(marked) << output->stderr_bytes;
  EXPECT_EQ(helper->wait()->kind(), platform::ExitKind::killed);
  std::string dir;
  std::uint32_t sleeper = 0;
  std::istringstream(output->stdout_bytes) >> dir >> sleeper;
  ASSERT_NE(sleeper, 0u) << output->stdout_bytes;
  EXPECT_TRUE(eventually([&] { return !alive(sleeper); }, 3000ms))
      << "sleeper " << sleeper << " still running";
  EXPECT_TRUE(eventually([&] { return !fs::exists(dir); }, 10000ms)) << dir << " still there";
  kill_if_alive(sleeper);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// Ctrl-C while another thread is inside a child start that never returns:
// the clean-up waits for nothing without a bound, so the process still ends,
// with the Ctrl-C status, its listed child ended and its directory removed.
TEST_F(PlatformInterruptWin32, InterruptEndsTheProcessWhileAStartNeverReturns) {
  platform::Command command =
      process_helper::command({"install-cleanup", "temp-dir", "spawn-sleeper", "100000", "hang-starts",
                               "hung-start", "sleep", "300", "interrupt", "sleep", "100000"});
  command.stdin_mode = platform::StdinMode::empty;
  command.stdout_mode = platform::OutputMode::pipe;
  command.stderr_mode = platform::OutputMode::pipe;
  command.creation_flags = platform::CREATE_NO_WINDOW_FLAG;
  auto helper = platform::spawn(command);
  ASSERT_TRUE(helper) << helper.error().render();
  // Far beyond the clean-up's own bounds: only a hang runs into it.
  const bool ended =
      eventually([&] { return helper->try_wait().value_or(std::nullopt).has_value(); }, 20000ms);
  if (!ended) {
    EXPECT_TRUE(helper->terminate());
  }
  auto output = helper->read_output();
  ASSERT_TRUE(output) << output.error().render();
  ASSERT_TRUE(ended) << "the interrupted helper hangs; stderr: " << output->stderr_bytes;
  EXPECT_EQ(static_cast<std::uint32_t>(helper->wait()->code.value_or(0)), 0xC000013Au)
      << output->stderr_bytes;
  std::string dir;
  std::uint32_t sleeper = 0;
  std::istringstream(output->stdout_bytes) >> dir >> sleeper;
  ASSERT_NE(sleeper, 0u) << output->stdout_bytes;
  EXPECT_TRUE(eventually([&] { return !alive(sleeper); }, 3000ms))
      << "sleeper " << sleeper << " still running";
  EXPECT_TRUE(eventually([&] { return !fs::exists(dir); }, 10000ms)) << dir << " still there";
  kill_if_alive(sleeper);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

TEST_F(PlatformInterruptWin32, OrderlyExitKeepsTheStatus) {
  EXPECT_EQ(process_helper::run({"install-cleanup", "install-cleanup", "exit", "4"}).status.code, 4);
}

}  // namespace
