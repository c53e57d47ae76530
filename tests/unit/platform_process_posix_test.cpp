// What only POSIX children have: signals, zombies, descriptors, the
// executable bit.
#include "platform/machinery/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/env.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "process_helper_command.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Command;
using platform::ErrorKind;

// The script travels as one argument after -c, so the shell does all the splitting and expanding
// of it, and the absolute program path leaves PATH out of the matter.
Command shell(const std::string& script) {
  Command command;
  command.program = "/bin/sh";
  command.args = {"-c", script};
  return command;
}

// The state letter of /proc/<pid>/stat, or nothing when the process is gone.
std::optional<char> process_state(std::uint32_t pid) {
  // The file goes away with the process, so a failed read is how a reaped pid shows up here. A
  // zombie still has its entry.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // The program name stands in parentheses and may hold blanks and parentheses itself, so the last
  // ')' is the one to trust. In "12 (a) b) S 1" it is at index 8, and the letter S two further, at
  // 10.
  const auto paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size()) return std::nullopt;
  return stat[paren + 2];
}

TEST(PlatformProcessPosix, ExitStatusOfExitAndSignal) {
  // A status carries either an exit code or a signal, never both: exit 3 is {3, nullopt}, an abort
  // {nullopt, SIGABRT}.
  const struct {
    std::vector<std::string> steps;
    platform::ExitStatus status;
  } cases[] = {
      {{}, {0, std::nullopt}},
      {{"exit", "3"}, {3, std::nullopt}},
      {{"exit", "255"}, {255, std::nullopt}},
      {{"abort"}, {std::nullopt, SIGABRT}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(process_helper::run(c.steps).status, c.status) << (c.steps.empty() ? "" : c.steps[0]);
  }
  EXPECT_EQ(process_helper::run({"exit", "3"}).status.kind(), platform::ExitKind::exited);
  EXPECT_EQ(process_helper::run({"abort"}).status.kind(), platform::ExitKind::aborted);
  EXPECT_EQ(process_helper::run({"exit", "3"}).status.render(), "3");
  // The helper's sleep is far longer than the test, so only the signal can end it. SIGKILL and
  // SIGTERM both count as killed, where SIGABRT above counts as aborted.
  for (const int signal : {SIGKILL, SIGTERM}) {
    auto child = platform::spawn(process_helper::command({"sleep", "100000"}));
    ASSERT_TRUE(child) << child.error().render();
    // Signalled by pid and not through terminate(), so wait() has to learn of the signal from the
    // system's own status.
    ASSERT_EQ(::kill(static_cast<pid_t>(child->pid()), signal), 0);
    const platform::ExitStatus status{std::nullopt, signal};
    EXPECT_EQ(child->wait(), status);
    EXPECT_FALSE(status.success());
    EXPECT_EQ(status.kind(), platform::ExitKind::killed);
    EXPECT_EQ(status.render(), "signal: " + std::to_string(signal));
  }
  EXPECT_TRUE(process_helper::run({}).status.success());
}

TEST(PlatformProcessPosix, ProgramThatCannotStartIsAnErrorValue) {
  auto dir = platform::TempDir::create();
  ASSERT_TRUE(dir);
  const std::string not_executable = dir->path() + "/plain";
  // A stream creates files without the executable bit, so this valid script must be refused for
  // its permissions and not as missing. The directory in the table is refused the same way.
  std::ofstream(not_executable) << "#!/bin/sh\nexit 0\n";
  const struct {
    std::string program;
    ErrorKind kind;
  } cases[] = {
      {"platform-test-no-such-program", ErrorKind::not_found},
      {dir->path() + "/missing", ErrorKind::not_found},
      {not_executable, ErrorKind::permission_denied},
      {dir->path(), ErrorKind::permission_denied},
  };
  for (const auto& c : cases) {
    Command command;
    command.program = c.program;
    auto child = platform::spawn(command);
    ASSERT_FALSE(child) << c.program;
    EXPECT_EQ(child.error().kind(), c.kind) << c.program << ": " << child.error().render();
    // The one-call form must report the same error kind as spawn, as an error value and not as a
    // finished run with a failing exit code.
    auto run = platform::run_to_completion(command);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind(), c.kind);
  }
}

TEST(PlatformProcessPosix, ClosedChildIsReapedButOtherChildrenAreNot) {
  // Started first and kept sleeping, so it is still an unreaped child of this process while the
  // other one is closed and reaped.
  auto kept = platform::spawn(process_helper::command({"sleep", "500", "exit", "5"}));
  ASSERT_TRUE(kept);
  std::uint32_t released_pid = 0;
  {
    auto released = platform::spawn(process_helper::command({}));
    ASSERT_TRUE(released);
    // Read before close(), which resets the handle's pid to 0.
    released_pid = released->pid();
    released->close();
    EXPECT_EQ(released->pid(), 0u);
    EXPECT_FALSE(released->try_wait());
  }
  // Starting from 'Z' forces at least one look at /proc. Up to 300 looks 10 ms apart give the
  // reaper about 3 seconds. An empty state, the process being gone, also differs from 'Z' and ends
  // the loop.
  std::optional<char> state = 'Z';
  for (int i = 0; i < 300 && state == 'Z'; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state = process_state(released_pid);
  }
  EXPECT_NE(state, 'Z') << "pid " << released_pid << " left as a zombie";
  // The background reaper must not have taken the status of a child it was not given.
  auto status = kept->wait();
  ASSERT_TRUE(status) << status.error().render();
  EXPECT_EQ(status->code, 5);
}

TEST(PlatformProcessPosix, ChildInheritsOnlyTheStandardDescriptors) {
  // Without O_CLOEXEC the descriptor would survive an exec, so it is missing in the child only if
  // the spawn code keeps it out. It must stay open until the run is over, or the test would prove
  // nothing.
  const int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaky, 0);
  // Which descriptors a process has is a POSIX notion: asked of a shell.
  auto run = platform::run_to_completion(shell("ls /proc/$$/fd"));
  ASSERT_TRUE(run) << run.error().render();
  const platform::CommandOutput& result = *run;
  ::close(leaky);
  EXPECT_EQ(result.output.stdout_bytes, "0\n1\n2\n");
}

}  // namespace
