// The uncatchable-panic guard: when an exception escapes a noexcept function
// or a destructor throws during unwinding, the failing thread's captured
// output reaches standard output before the process ends, followed by a
// report of the exception on standard error; children and temporary
// directories still in use are cleaned up before the abort.
//
// This executable doubles as the child that dies: started with
// `--terminate-child <case>` it runs one case instead of the tests, so a
// test can read the dead child's standard output.
#include "runner/core/terminate_guard.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/machinery/interrupt.hpp"
#include "platform/executable_path.hpp"
#include "platform/machinery/spawn.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "runner/core/capture.hpp"
#include "runner/core/panic.hpp"
#include "runner/core/thread_name.hpp"
#include "support/process_probe.hpp"
#include "tests/common/run_leftovers.hpp"

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view CHILD_FLAG = "--terminate-child";

void throw_runtime_error() { throw std::runtime_error("escaped a noexcept function"); }

void noexcept_escape() noexcept { throw_runtime_error(); }

struct ThrowsOnDestruction {
  ~ThrowsOnDestruction() noexcept(false) { throw std::logic_error("thrown while unwinding"); }
};

void destructor_during_unwinding() {
  ThrowsOnDestruction guard;
  throw std::runtime_error("first exception");
}

void panic_in_noexcept() noexcept { runner::panic("panic in noexcept"); }

// The "cleanup" case: a child process (its pid written to $TMPDIR/../pid)
// and a temporary directory, both still in use when the process dies.
void start_what_must_be_cleaned_up() {
  if (!platform::install_interrupt_cleanup()) std::_Exit(90);
  static std::optional<platform::TempDir> dir;
  static std::optional<platform::Child> child;
  auto made = platform::TempDir::create();
  if (!made) std::_Exit(91);
  dir.emplace(std::move(*made));
  platform::Command command;
  command.program = "/bin/sleep";
  command.args = {"30"};
  command.stdin_mode = platform::StdinMode::empty;
  command.stdout_mode = platform::OutputMode::pipe;
  command.stderr_mode = platform::OutputMode::pipe;
  auto started = platform::spawn(command);
  if (!started) std::_Exit(92);
  child.emplace(std::move(*started));
  std::ofstream(std::filesystem::path(platform::temp_directory()).parent_path() / "pid") << child->pid();
}

// Prints to a captured std::cout on a named thread, then dies the way `name`
// says. Returns only for an unknown case.
int run_child(std::string_view name) {
  if (name == "cleanup") start_what_must_be_cleaned_up();
  runner::install_stream_capture();
  runner::install_terminate_guard();
  runner::set_current_thread_name("dying_test");
  // The process ends in this function; the buffer only has to outlive it.
  static runner::CaptureBuffer buffer;
  runner::set_thread_capture(&buffer);
  std::cout << "captured before dying\n";
  std::cerr << "captured on stderr too\n";
  if (name == "noexcept" || name == "cleanup") noexcept_escape();
  if (name == "destructor") destructor_during_unwinding();
  if (name == "panic") panic_in_noexcept();
  if (name == "no-exception") std::terminate();
  std::cout << "unknown case\n";
  return 2;
}

struct ChildRun {
  platform::ExitStatus status;
  std::string out;
  std::string err;
};

ChildRun run_dying_child(const std::string& name, const std::string& tmpdir = "") {
  platform::Command command;
  command.program = platform::current_executable().value();
  command.args = {std::string(CHILD_FLAG), name};
  command.env_overrides = {{"TESTRUN_BACKTRACE", "0"}};
  if (!tmpdir.empty()) command.env_overrides.emplace_back("TMPDIR", tmpdir);
  const platform::Result<platform::CommandOutput> result = platform::run_to_completion(command);
  if (!result) {
    ADD_FAILURE() << "could not run the child: " << result.error().detailed();
    return {};
  }
  return {result->status, result->output.stdout_bytes, result->output.stderr_bytes};
}

TEST(TerminateGuard, CapturedOutputReachesStdoutAndTheExceptionIsReported) {
  struct Case {
    std::string name;
    std::string message;  // of the exception in flight when terminate was called
  };
  // A destructor throwing during unwinding ends the process while the first
  // exception is still the one in flight.
  const Case cases[] = {{"noexcept", "escaped a noexcept function"}, {"destructor", "first exception"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildRun run = run_dying_child(c.name);
    EXPECT_EQ(run.status.signal, SIGABRT);
    // Both streams were captured; the guard hands the bytes to stdout.
    EXPECT_EQ(run.out, "captured before dying\ncaptured on stderr too\n");
    EXPECT_THAT(run.err, HasSubstr("\nthread 'dying_test' ("));
    EXPECT_THAT(run.err, HasSubstr(") panicked in a function that cannot unwind:\n" + c.message + "\n"));
    EXPECT_THAT(run.err, HasSubstr("note: run with `TESTRUN_BACKTRACE=1`"));
  }
}

using process_probe::alive;

// The process is about to end: before it aborts, the children it started
// are stopped and its temporary directories removed, as after an interrupt.
TEST(TerminateGuard, ChildrenAndTempDirsAreCleanedUpBeforeTheAbort) {
  auto scratch = platform::TempDir::create();
  ASSERT_TRUE(scratch);
  const std::filesystem::path tmpdir = std::filesystem::path(scratch->path()) / "tmp";
  std::filesystem::create_directories(tmpdir);

  const ChildRun run = run_dying_child("cleanup", tmpdir.string());
  EXPECT_EQ(run.status.signal, SIGABRT);
  EXPECT_THAT(run.err,
              HasSubstr("panicked in a function that cannot unwind:\nescaped a noexcept function\n"));
  std::uint32_t pid = 0;
  std::ifstream(std::filesystem::path(scratch->path()) / "pid") >> pid;
  ASSERT_NE(pid, 0u);
  EXPECT_FALSE(alive(pid)) << "child " << pid << " still running";
  EXPECT_TRUE(test_support::holds_nothing_of_the_run(tmpdir));
  if (alive(pid)) {
    platform::Command kill;
    kill.program = "/bin/kill";
    kill.args = {"-KILL", std::to_string(pid)};
    (void)platform::run_to_completion(kill);
  }
}

// A panic's own report went into the capture; it reaches stdout with the
// rest, and the guard names the panic again on stderr.
TEST(TerminateGuard, PanicReportInTheCaptureReachesStdout) {
  const ChildRun run = run_dying_child("panic");
  EXPECT_EQ(run.status.signal, SIGABRT);
  EXPECT_THAT(run.out, HasSubstr("captured before dying\ncaptured on stderr too\n\nthread 'dying_test' ("));
  EXPECT_THAT(run.out, HasSubstr(") panicked at tests/unit/core_terminate_guard_posix_test.cpp:"));
  EXPECT_THAT(run.out, HasSubstr(":\npanic in noexcept\n"));
  EXPECT_THAT(run.err, HasSubstr(") panicked in a function that cannot unwind:\npanic in noexcept\n"));
}

TEST(TerminateGuard, WithoutAnExceptionOnlyTheCaptureIsShown) {
  const ChildRun run = run_dying_child("no-exception");
  EXPECT_EQ(run.status.signal, SIGABRT);
  EXPECT_EQ(run.out, "captured before dying\ncaptured on stderr too\n");
  EXPECT_THAT(run.err, Not(HasSubstr("panicked")));
}

// The same failure seen as a death test: the process dies with the report
// of the escaped exception on standard error.
TEST(TerminateGuard, DeathTestSeesTheReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(run_child("noexcept"), AllOf(HasSubstr("\nthread 'dying_test' ("),
                                            HasSubstr(") panicked in a function that cannot unwind:\n"
                                                      "escaped a noexcept function\n")));
}

void record_handler() {}
void other_handler() {}

TEST(TerminateGuard, InstallIsIdempotentAndRemoveRestoresThePrevious) {
  const std::terminate_handler original = std::set_terminate(record_handler);
  runner::install_terminate_guard();
  const std::terminate_handler guard = std::get_terminate();
  EXPECT_NE(guard, record_handler);
  runner::install_terminate_guard();
  EXPECT_EQ(std::get_terminate(), guard);
  runner::remove_terminate_guard();
  EXPECT_EQ(std::get_terminate(), record_handler);
  std::set_terminate(other_handler);
  runner::remove_terminate_guard();  // not installed: leaves the handler alone
  EXPECT_EQ(std::get_terminate(), other_handler);
  std::set_terminate(original);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && argv[1] == CHILD_FLAG) return run_child(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
