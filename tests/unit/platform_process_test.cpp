// Child processes through the helper program, on every backend: arguments,
// environment, standard streams, exit statuses, termination, program search.
#include "platform/executable_path.hpp"
#include "platform/machinery/spawn.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/env.hpp"
#include "platform/file.hpp"
#include "platform/internal/child_registry.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "process_helper_command.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Command;
using platform::ErrorKind;

// The path of the helper program, needed as a string where a test copies the file itself.
const std::string HELPER = process_helper::PATH;

Command helper(std::vector<std::string> steps) { return process_helper::command(std::move(steps)); }

// Runs the steps to their end and returns status and output together. Tests that need the live
// child call platform::spawn with helper() instead.
platform::CommandOutput run_helper(std::vector<std::string> steps,
                                   std::vector<std::pair<std::string, std::string>> env = {}) {
  return process_helper::run(std::move(steps), std::move(env));
}

TEST(PlatformProcess, ExitCodesAndAbort) {
  // (3 is what abort() exits with on Windows: no plain exit code there.)
  for (const int code : {0, 7, 255}) {
    // The codes run from success to 255, the largest that a POSIX exit status can carry. Only 0
    // may count as success, yet all three are of kind exited.
    const auto status = run_helper({"exit", std::to_string(code)}).status;
    EXPECT_EQ(status.code, code);
    EXPECT_EQ(status.success(), code == 0);
    EXPECT_EQ(status.kind(), platform::ExitKind::exited) << code;
    EXPECT_EQ(status.render(), std::to_string(code));
  }
  EXPECT_TRUE(run_helper({}).status.success());
  // Checks just what holds on every system: POSIX reports an abort as a signal, Windows as an exit
  // code, so the code itself is not compared here.
  const auto aborted = run_helper({"abort"}).status;
  EXPECT_FALSE(aborted.success());
  EXPECT_EQ(aborted.kind(), platform::ExitKind::aborted) << aborted.render();
}

// Blanks, quotes, backslash runs before a quote and at the end, empty
// arguments, non-ASCII text: each must arrive as it was given.
TEST(PlatformProcess, ArgumentsArriveUnchanged) {
  // On Windows the arguments are joined to one command line that the child splits again, so quotes
  // and the backslashes before them need escaping. The literal "a\\\\\"b c" is the text a\\"b c:
  // two backslashes, a quote and a blank in one argument. Entries such as %PATH%, $HOME and *?[]
  // would change if a shell stood in between.
  const std::vector<std::string> arguments = {"plain",
                                              "two words",
                                              "",
                                              " ",
                                              "\"quoted\"",
                                              "a\\b",
                                              "trailing\\",
                                              "two\\\\",
                                              "\\\"",
                                              "a\\\\\"b c",
                                              "\\\\\\\"",
                                              "\t\ttab",
                                              "line\nfeed",
                                              "\"",
                                              "\"\"",
                                              "end \\",
                                              "\\\\server\\share\\",
                                              "caf\xC3\xA9 \xE2\x82\xAC",
                                              "\xF0\x9F\x98\x80",
                                              "%PATH%",
                                              "$HOME",
                                              "*?[]",
                                              "a=b",
                                              "^&|<>()",
                                              "-",
                                              "/F"};
  std::vector<std::string> steps = {"echo-args"};
  steps.insert(steps.end(), arguments.begin(), arguments.end());
  std::string expected;
  // The brackets make empty and blank arguments visible: "" gives [] and " " gives [ ]. A lost or
  // split argument changes the number of bracket pairs.
  for (const std::string& argument : arguments) expected += "[" + argument + "]\n";
  EXPECT_EQ(run_helper(steps).output.stdout_bytes, expected);
}

TEST(PlatformProcess, EnvironmentOverridesReplaceAndAdd) {
  platform::set_env("PLATFORM_PROCESS_KEEP", "kept");
  platform::set_env("PLATFORM_PROCESS_REPLACE", "old");
  // KEEP comes from this process's environment, NEW from the overrides alone. REPLACE is in both
  // and is overridden twice, so "new" must win over "old" and "first". The value "a b=c" shows
  // that an equals sign is allowed in a value.
  const auto result =
      run_helper({"env", "PLATFORM_PROCESS_KEEP", "env", "PLATFORM_PROCESS_REPLACE", "env",
                  "PLATFORM_PROCESS_NEW", "env", "PLATFORM_PROCESS_UNSET", "env", "PLATFORM_PROCESS_TEXT"},
                 {{"PLATFORM_PROCESS_REPLACE", "first"},
                  {"PLATFORM_PROCESS_NEW", "a b=c"},
                  {"PLATFORM_PROCESS_REPLACE", "new"},
                  {"PLATFORM_PROCESS_TEXT", "caf\xC3\xA9 \xE2\x82\xAC"}});
  // Removed before the checks, so that these variables do not reach the children of later tests.
  platform::unset_env("PLATFORM_PROCESS_KEEP");
  platform::unset_env("PLATFORM_PROCESS_REPLACE");
  EXPECT_EQ(result.output.stdout_bytes, "kept\nnew\na b=c\n<unset>\ncaf\xC3\xA9 \xE2\x82\xAC\n");
  EXPECT_EQ(result.output.stderr_bytes, "");
}

TEST(PlatformProcess, BadInputIsAnErrorValue) {
  const std::vector<Command> commands = [] {
    std::vector<Command> out;
    out.push_back(helper({}));
    // An equals sign ends the name in an environment entry, so A=B with value x would arrive as
    // variable A with value B=x.
    out.back().env_overrides = {{"A=B", "x"}};
    out.push_back(helper({}));
    out.back().env_overrides = {{"", "x"}};
    out.push_back(helper({}));
    // The explicit length 3 keeps the NUL inside the string; built from the bare literal it would
    // be just "x". Environment entries and arguments end at a NUL, so passing it on would silently
    // cut the text.
    out.back().env_overrides = {{"A", std::string("x\0y", 3)}};
    out.push_back(helper({"echo-args", std::string("a\0b", 3)}));
    return out;
  }();
  for (const auto& command : commands) {
    // All four commands name a program that does exist, so invalid_input can only come from the
    // variables or arguments.
    auto child = platform::spawn(command);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().kind(), ErrorKind::invalid_input) << child.error().render();
  }
}

TEST(PlatformProcess, EmptyStdinSeesEndOfInputAtOnce) {
  // The command says nothing about stdin. A child left reading the test's own stdin could block
  // here or see bytes that are not its own.
  const auto result = run_helper({"stdin"});
  EXPECT_EQ(result.output.stdout_bytes, "0\n");
}

TEST(PlatformProcess, LargeStdoutAndStderrAreReadTogether) {
  // stderr is filled first: reading stdout to its end before stderr would
  // leave the child blocked on a full stderr pipe.
  const auto result = run_helper({"err", "4000000", "out", "5000000", "err", "3000000"});
  EXPECT_TRUE(result.status.success());
  // Both sizes are far beyond what a pipe buffers, and each stream must be complete. The two
  // stderr parts add up across the stdout part: 4000000 + 3000000 = 7000000.
  EXPECT_EQ(result.output.stdout_bytes, std::string(5000000, 'o'));
  EXPECT_EQ(result.output.stderr_bytes, std::string(7000000, 'e'));
}

TEST(PlatformProcess, MissingProgramIsAnErrorValue) {
  auto dir = platform::TempDir::create();
  ASSERT_TRUE(dir);
  // The bare name goes through the program search, the path with a slash names one file directly.
  // Both ways must end in the same error kind.
  for (const std::string& program :
       {std::string("platform-test-no-such-program"), dir->path() + "/missing"}) {
    Command command;
    command.program = program;
    auto child = platform::spawn(command);
    ASSERT_FALSE(child) << program;
    EXPECT_EQ(child.error().kind(), ErrorKind::not_found) << program << ": " << child.error().render();
    auto run = platform::run_to_completion(command);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind(), ErrorKind::not_found);
  }
}

TEST(PlatformProcess, TerminateFromAnotherThreadEndsABlockedRead) {
  auto scratch = platform::TempDir::create();
  ASSERT_TRUE(scratch);
  // The child has written its bytes once this file exists.
  const std::string written = scratch->path() + "/written";
  // The steps run in order: seven bytes to stdout, then the marker file, then a sleep that
  // outlasts the test. The pipes therefore stay open until the child is ended.
  Command command = helper({"out", "7", "mark", written, "sleep", "100000"});
  command.stdout_mode = platform::OutputMode::pipe;
  command.stderr_mode = platform::OutputMode::pipe;
  command.creation_flags = platform::CREATE_NO_WINDOW_FLAG;
  auto child = platform::spawn(command);
  ASSERT_TRUE(child) << child.error().render();
  // There are two layers: the outer value says that the poll worked, the empty optional inside
  // that the child is still running.
  EXPECT_EQ(child->try_wait().value(), std::optional<platform::ExitStatus>());

  // Waits up to 3000 times 10 ms, about 30 seconds, for the marker, so the bytes are written
  // before the child is ended. Should the marker never appear, terminate() is still called, so
  // that the blocked read can return.
  std::thread killer([&] {
    for (int waited = 0; waited < 3000 && !platform::path_exists(written); ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(platform::path_exists(written));
    EXPECT_TRUE(child->terminate());
  });
  // Blocks in this thread until the child's pipes reach their end, which happens only through the
  // killer's terminate().
  auto output = child->read_output();
  // Joined before the first ASSERT that follows: a fatal check returns from the test, and
  // destroying a thread that is still joinable ends the whole program.
  killer.join();
  ASSERT_TRUE(output);
  // What the child wrote before it was ended is still delivered.
  EXPECT_EQ(output->stdout_bytes, "ooooooo");

  const auto killed = child->wait();
  ASSERT_TRUE(killed) << killed.error().render();
  EXPECT_EQ(killed->kind(), platform::ExitKind::killed) << killed->render();
  EXPECT_FALSE(killed->success());
  // Once ended, the status stays available and terminating again is harmless.
  EXPECT_EQ(child->try_wait().value(), std::optional(*killed));
  EXPECT_EQ(child->wait(), *killed);
  EXPECT_TRUE(child->terminate());
}

TEST(PlatformProcess, TryWaitSeesAnExitWithoutBlocking) {
  auto child = platform::spawn(helper({"exit", "7"}));
  ASSERT_TRUE(child);
  std::optional<platform::ExitStatus> status;
  // Polls up to 500 times, 10 ms apart, about 5 seconds in all. A failed poll stops the test,
  // while an empty status only means to try again.
  for (int i = 0; i < 500 && !status; ++i) {
    auto polled = child->try_wait();
    ASSERT_TRUE(polled) << polled.error().render();
    status = *polled;
    if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 7);
  EXPECT_EQ(status->kind(), platform::ExitKind::exited);
  // The poll has already collected the exit, so wait() must answer from the status that the handle
  // kept.
  EXPECT_EQ(child->wait()->code, 7);
  // An ended child counts as terminated, and terminating it does not change its status.
  EXPECT_TRUE(child->terminate());
  EXPECT_EQ(child->wait()->kind(), platform::ExitKind::exited);
}

TEST(PlatformProcess, ClosedHandleRefusesEveryOperation) {
  // The sleep keeps the child running at the time of close(), so the refusals below come from the
  // closed handle and not from an ended child.
  Command command = helper({"sleep", "300", "exit", "5"});
  auto child = platform::spawn(command);
  ASSERT_TRUE(child);
  child->close();
  EXPECT_EQ(child->pid(), 0u);
  EXPECT_FALSE(child->try_wait());
  EXPECT_FALSE(child->wait());
  EXPECT_FALSE(child->terminate());
}

// Stands in for the machinery's clean-up registry: records what the process
// code tells it, and whether its lock was held then.
class RecordingRegistry final : public platform::internal::ChildRegistry {
 public:
  // The flag is set after the mutex is taken and cleared before it is given back, so it changes
  // only under the mutex. Cleared after the unlock, it could wipe out the mark of a thread that
  // had just locked.
  void lock() override {
    mutex_.lock();
    held_ = true;
  }
  void unlock() noexcept override {
    held_ = false;
    mutex_.unlock();
  }
  // With both jobs null the registry offers no Windows job to put a child in; the test looks at
  // the notifications alone.
  platform::internal::NativeObject job() const noexcept override { return nullptr; }
  platform::internal::NativeObject account_job() const noexcept override { return nullptr; }
  void add_child(std::uint32_t pid, platform::internal::NativeObject) noexcept override {
    record("add", pid);
  }
  void forget_child(std::uint32_t pid) noexcept override { record("forget", pid); }
  void release_unwaited(std::uint32_t pid) noexcept override { record("release", pid); }

  // One entry for each notification, in order of arrival, such as "add locked 123" for pid 123.
  std::vector<std::string> events;

 private:
  // Tells whether the registry's lock is held at the time of the call, not which thread holds it.
  void record(const char* what, std::uint32_t pid) {
    events.push_back(std::string(what) + (held_ ? " locked " : " unlocked ") + std::to_string(pid));
  }
  std::mutex mutex_;
  bool held_ = false;
};

// A registry learns of each child under its lock as the child starts, is
// told under the lock once the child's end is seen (so no list names a
// reaped pid), and is handed a child released without a wait.
TEST(PlatformProcess, ARegistryIsToldOfEachChildAsItStartsEndsOrIsReleased) {
  // Declared before the children, so it is destroyed after them and the pointer they were started
  // with stays valid.
  RecordingRegistry registry;
  auto waited = platform::start_child(helper({"exit", "3"}), &registry);
  ASSERT_TRUE(waited) << waited.error().render();
  // Taken while the child is not yet waited for, to compare with the recorded events later.
  const std::string first = std::to_string(waited->pid());
  EXPECT_EQ(waited->wait()->code, 3);
  EXPECT_EQ(waited->wait()->code, 3);  // seen once: told once
  auto released = platform::start_child(helper({"sleep", "200"}), &registry);
  ASSERT_TRUE(released) << released.error().render();
  const std::string second = std::to_string(released->pid());
  // The child is still in its sleep, so its end has not been seen and the registry is told
  // "release" instead of "forget".
  released->close();
  // The whole list is compared, so an extra or repeated notification fails as well. Adding and
  // forgetting need the lock; the release comes without it.
  EXPECT_EQ(registry.events,
            (std::vector<std::string>{"add locked " + first, "forget locked " + first, "add locked " + second,
                                      "release unlocked " + second}));
}

TEST(PlatformProcess, AnUnlistedChildRunsWithoutARegistry) {
  // No registry is passed here, and the child's exit code must still be collected by wait() as
  // usual.
  auto child = platform::spawn_unlisted(helper({"exit", "4"}));
  ASSERT_TRUE(child) << child.error().render();
  EXPECT_EQ(child->wait()->code, 4);
}

TEST(PlatformProcess, FindProgramSearchesExecutableDirectoryThenPath) {
  auto exe = platform::current_executable();
  ASSERT_TRUE(exe);
  // EXE_SUFFIX is a string literal that the compiler joins to the name, as BIN_DIR is one for the
  // directory.
  EXPECT_EQ(fs::path(*exe).filename(), "unit_platform" EXE_SUFFIX);
  EXPECT_EQ(fs::path(*exe).parent_path(), fs::path(BIN_DIR));

  auto dir = platform::TempDir::create();
  ASSERT_TRUE(dir);
  const fs::path tool = fs::path(dir->path()) / ("platform_probe_tool" EXE_SUFFIX);
  // A copy under a name of its own, in a directory of its own: only a search through PATH can find
  // it by that name.
  fs::copy_file(HELPER, tool);
  const fs::path plain = fs::path(dir->path()) / "platform_probe_plain";
  // An ordinary file in a directory on PATH, without executable bit or program suffix, which the
  // search must pass over.
  std::ofstream(plain) << "data";
  fs::permissions(tool, fs::perms::owner_all);

  // PATH belongs to the whole process, so the old value is kept to be put back after the lookups.
  const auto saved_path = platform::env_raw("PATH");
  // The executable's own directory wins over PATH, even when PATH names it
  // later; empty entries are skipped.
  const std::string separator(1, static_cast<char>(PATH_SEPARATOR_CODE));
  // With a colon as separator this gives "::<temporary directory>:<executable's directory>", thus
  // two empty entries in front.
  platform::set_env("PATH",
                    separator + separator + dir->path() + separator + fs::path(*exe).parent_path().string());
  EXPECT_EQ(platform::find_program("unit_platform"), *exe);
  // The results are only collected while PATH is changed. A fatal check at this point would leave
  // the test early, with the changed PATH in place for later tests.
  const auto found_tool = platform::find_program("platform_probe_tool");
  auto plain_found = platform::find_program("platform_probe_plain");
  auto missing = platform::find_program("platform_probe_missing");
  Command by_name;
  by_name.program = "platform_probe_tool";
  by_name.args = {"echo-args", "probe"};
  // Starting a program by its bare name must find the same copy that find_program does.
  auto ran = platform::run_to_completion(by_name);
  if (saved_path) platform::set_env("PATH", *saved_path);

  ASSERT_TRUE(found_tool) << found_tool.error().render();
  EXPECT_EQ(fs::path(*found_tool), tool);
  ASSERT_FALSE(plain_found);  // not a program
  EXPECT_EQ(plain_found.error().kind(), ErrorKind::not_found);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::not_found);
  // The message has to name the program that was looked for.
  EXPECT_NE(missing.error().render().find("platform_probe_missing"), std::string::npos);
  ASSERT_TRUE(ran) << ran.error().render();
  EXPECT_EQ(ran->output.stdout_bytes, "[probe]\n");

  // PATH is restored by now, so the full path is answered without its help, and comes back
  // unchanged. A full path to nothing is an error.
  EXPECT_EQ(platform::find_program(tool.string()), tool.string());
  EXPECT_FALSE(platform::find_program(dir->path() + "/nothing"));
}

}  // namespace
