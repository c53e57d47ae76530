#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/env.hpp"
#include "platform/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Command;
using platform::ErrorKind;

const std::string HELPER = BIN_DIR "/process_helper";

// The test's child: process_helper doing `steps` (see its header comment).
Command helper(std::vector<std::string> steps) {
  Command command;
  command.program = HELPER;
  command.args = std::move(steps);
  return command;
}

platform::CommandOutput run_helper(std::vector<std::string> steps,
                                   std::vector<std::pair<std::string, std::string>> env = {}) {
  Command command = helper(std::move(steps));
  command.env_overrides = std::move(env);
  auto result = platform::run_to_completion(command);
  EXPECT_TRUE(result) << result.error().render();
  return result ? std::move(*result) : platform::CommandOutput{};
}

Command shell(const std::string& script) {
  Command command;
  command.program = "/bin/sh";
  command.args = {"-c", script};
  return command;
}

// The state letter of /proc/<pid>/stat, or nothing when the process is gone.
std::optional<char> process_state(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  const auto paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size()) return std::nullopt;
  return stat[paren + 2];
}

TEST(PlatformProcess, ExitStatusOfExitAndSignal) {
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
    EXPECT_EQ(run_helper(c.steps).status, c.status) << (c.steps.empty() ? "" : c.steps[0]);
  }
  EXPECT_EQ(run_helper({"exit", "3"}).status.kind(), platform::ExitKind::exited);
  EXPECT_EQ(run_helper({"abort"}).status.kind(), platform::ExitKind::aborted);
  EXPECT_EQ(run_helper({"exit", "3"}).status.render(), "3");
  for (const int signal : {SIGKILL, SIGTERM}) {
    auto child = platform::spawn(helper({"sleep", "100000"}));
    ASSERT_TRUE(child) << child.error().render();
    ASSERT_EQ(::kill(static_cast<pid_t>(child->pid()), signal), 0);
    const platform::ExitStatus status{std::nullopt, signal};
    EXPECT_EQ(child->wait(), status);
    EXPECT_FALSE(status.success());
    EXPECT_EQ(status.kind(), platform::ExitKind::killed);
    EXPECT_EQ(status.render(), "signal: " + std::to_string(signal));
  }
  EXPECT_TRUE(run_helper({}).status.success());
}

TEST(PlatformProcess, ArgumentsArriveUnchanged) {
  const std::vector<std::string> arguments = {
      "plain",  "two words",  "",     " ",       "\"quoted\"",
      "a\\b",   "trailing\\", "\\\"", "\t\ttab", "caf\xC3\xA9 \xE2\x82\xAC",
      "%PATH%", "$HOME",      "*?[]", "a=b"};
  std::vector<std::string> steps = {"echo-args"};
  steps.insert(steps.end(), arguments.begin(), arguments.end());
  std::string expected;
  for (const std::string& argument : arguments) expected += "[" + argument + "]\n";
  EXPECT_EQ(run_helper(steps).output.stdout_bytes, expected);
}

TEST(PlatformProcess, EnvironmentOverridesReplaceAndAdd) {
  platform::set_env("PLATFORM_PROCESS_KEEP", "kept");
  platform::set_env("PLATFORM_PROCESS_REPLACE", "old");
  const auto result = run_helper({"env", "PLATFORM_PROCESS_KEEP", "env", "PLATFORM_PROCESS_REPLACE", "env",
                                  "PLATFORM_PROCESS_NEW", "env", "PLATFORM_PROCESS_UNSET"},
                                 {{"PLATFORM_PROCESS_REPLACE", "first"},
                                  {"PLATFORM_PROCESS_NEW", "a b=c"},
                                  {"PLATFORM_PROCESS_REPLACE", "new"}});
  platform::unset_env("PLATFORM_PROCESS_KEEP");
  platform::unset_env("PLATFORM_PROCESS_REPLACE");
  EXPECT_EQ(result.output.stdout_bytes, "kept\nnew\na b=c\n<unset>\n");
  EXPECT_EQ(result.output.stderr_bytes, "");
}

TEST(PlatformProcess, BadInputIsAnErrorValue) {
  const std::vector<Command> commands = [] {
    std::vector<Command> out;
    out.push_back(helper({}));
    out.back().env_overrides = {{"A=B", "x"}};
    out.push_back(helper({}));
    out.back().env_overrides = {{"", "x"}};
    out.push_back(helper({"echo-args", std::string("a\0b", 3)}));
    return out;
  }();
  for (const auto& command : commands) {
    auto child = platform::spawn(command);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().kind(), ErrorKind::invalid_input) << child.error().render();
  }
}

TEST(PlatformProcess, EmptyStdinSeesEndOfInputAtOnce) {
  const auto result = run_helper({"stdin"});
  EXPECT_EQ(result.output.stdout_bytes, "0\n");
}

TEST(PlatformProcess, LargeStdoutAndStderrAreReadTogether) {
  // stderr is filled first: reading stdout to its end before stderr would
  // leave the child blocked on a full stderr pipe.
  const auto result = run_helper({"err", "4000000", "out", "5000000", "err", "3000000"});
  EXPECT_TRUE(result.status.success());
  EXPECT_EQ(result.output.stdout_bytes, std::string(5000000, 'o'));
  EXPECT_EQ(result.output.stderr_bytes, std::string(7000000, 'e'));
}

TEST(PlatformProcess, ProgramThatCannotStartIsAnErrorValue) {
  auto dir = platform::TempDir::create();
  ASSERT_TRUE(dir);
  const std::string not_executable = dir->path() + "/plain";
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
    auto run = platform::run_to_completion(command);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind(), c.kind);
  }
}

TEST(PlatformProcess, TerminateFromAnotherThreadEndsABlockedRead) {
  Command command = helper({"out", "7", "sleep", "100000"});
  command.stdout_mode = platform::OutputMode::pipe;
  command.stderr_mode = platform::OutputMode::pipe;
  command.creation_flags = platform::CREATE_NO_WINDOW;
  auto child = platform::spawn(command);
  ASSERT_TRUE(child) << child.error().render();
  EXPECT_EQ(child->try_wait().value(), std::optional<platform::ExitStatus>());

  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(child->terminate());
  });
  auto output = child->read_output();
  killer.join();
  ASSERT_TRUE(output);
  EXPECT_EQ(output->stdout_bytes, "ooooooo");

  const platform::ExitStatus killed{std::nullopt, SIGKILL};
  EXPECT_EQ(child->wait(), killed);
  // Once reaped, the status stays available and terminating again is harmless.
  EXPECT_EQ(child->try_wait().value(), std::optional(killed));
  EXPECT_EQ(child->wait(), killed);
  EXPECT_TRUE(child->terminate());
}

TEST(PlatformProcess, TryWaitSeesAnExitWithoutBlocking) {
  auto child = platform::spawn(helper({"exit", "7"}));
  ASSERT_TRUE(child);
  std::optional<platform::ExitStatus> status;
  for (int i = 0; i < 500 && !status; ++i) {
    auto polled = child->try_wait();
    ASSERT_TRUE(polled) << polled.error().render();
    status = *polled;
    if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 7);
  EXPECT_EQ(child->wait()->code, 7);
  // An ended child counts as terminated.
  EXPECT_TRUE(child->terminate());
}

TEST(PlatformProcess, ClosedChildIsReapedButOtherChildrenAreNot) {
  auto kept = platform::spawn(helper({"sleep", "500", "exit", "5"}));
  ASSERT_TRUE(kept);
  std::uint32_t released_pid = 0;
  {
    auto released = platform::spawn(helper({}));
    ASSERT_TRUE(released);
    released_pid = released->pid();
    released->close();
    EXPECT_EQ(released->pid(), 0u);
    EXPECT_FALSE(released->try_wait());
  }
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

TEST(PlatformProcess, ChildInheritsOnlyTheStandardDescriptors) {
  const int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaky, 0);
  // Which descriptors a process has is a POSIX notion: asked of a shell.
  auto run = platform::run_to_completion(shell("ls /proc/$$/fd"));
  ASSERT_TRUE(run) << run.error().render();
  const platform::CommandOutput& result = *run;
  ::close(leaky);
  EXPECT_EQ(result.output.stdout_bytes, "0\n1\n2\n");
}

TEST(PlatformProcess, FindProgramSearchesExecutableDirectoryThenPath) {
  auto exe = platform::current_executable();
  ASSERT_TRUE(exe);
  EXPECT_EQ(fs::path(*exe).filename(), "unit_platform_process");
  EXPECT_EQ(fs::path(*exe).parent_path(), fs::path(BIN_DIR));

  auto dir = platform::TempDir::create();
  ASSERT_TRUE(dir);
  const fs::path tool = fs::path(dir->path()) / "platform_probe_tool";
  fs::copy_file(HELPER, tool);
  const fs::path plain = fs::path(dir->path()) / "platform_probe_plain";
  std::ofstream(plain) << "data";
  fs::permissions(tool, fs::perms::owner_all);

  const auto saved_path = platform::env_raw("PATH");
  // The executable's own directory wins over PATH, even when PATH names it later.
  platform::set_env("PATH", "::" + dir->path() + ":/bin");
  EXPECT_EQ(platform::find_program("unit_platform_process"), *exe);
  EXPECT_EQ(platform::find_program("platform_probe_tool"), tool.string());
  auto plain_found = platform::find_program("platform_probe_plain");
  auto missing = platform::find_program("platform_probe_missing");
  Command by_name;
  by_name.program = "platform_probe_tool";
  by_name.args = {"echo-args", "probe"};
  auto ran = platform::run_to_completion(by_name);
  if (saved_path) platform::set_env("PATH", *saved_path);

  ASSERT_FALSE(plain_found);  // not executable
  EXPECT_EQ(plain_found.error().kind(), ErrorKind::not_found);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::not_found);
  EXPECT_NE(missing.error().render().find("platform_probe_missing"), std::string::npos);
  ASSERT_TRUE(ran) << ran.error().render();
  EXPECT_EQ(ran->output.stdout_bytes, "[probe]\n");

  EXPECT_EQ(platform::find_program(tool.string()), tool.string());
  EXPECT_FALSE(platform::find_program(dir->path() + "/nothing"));
}

}  // namespace
