// Panic reports: the exact bytes, their destination, the checks that raise
// them, and the backtrace note that only follows the first report.
#include "runner/core/panic.hpp"
#include "runner/core/thread_name.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.hpp"
#include "platform/thread.hpp"
#include "runner/core/backtrace.hpp"
#include "runner/core/capture.hpp"
#include "runner/core/checks.hpp"
#include "runner/core/panic_report.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Spelled the way reports print it, relative to SOURCE_ROOT. It goes into the expected reports and
// is also the path call_column reopens, so it has to follow this file if it moves.
constexpr const char* THIS_FILE = "tests/unit/core_panic_test.cpp";

struct Captured {
  std::string text;
  // Read on the body's own thread, because the report header carries the id of the thread that
  // panicked.
  std::uint64_t os_id = 0;
  std::optional<std::string> panic_message;  // of the runner::Panic that escaped `body`
};

// Runs `body` on its own thread, named `name` (none when empty), with a fresh
// capture buffer; returns what the thread captured.
Captured run_captured(const std::string& name, const std::function<void()>& body) {
  // Filled in by the new thread and read only after join, so it needs no lock.
  Captured result;
  std::thread thread([&] {
    if (!name.empty()) runner::set_current_thread_name(name);
    runner::CaptureBuffer buffer;
    runner::set_thread_capture(&buffer);
    result.os_id = platform::current_thread_os_id();
    // Only runner::Panic is caught. Any other exception leaving the thread function would call
    // std::terminate and end the whole test program.
    try {
      body();
    } catch (const runner::Panic& panic) {
      result.panic_message = panic.message();
    }
    // The buffer is a local of this thread, so the thread's pointer to it is cleared before it
    // goes out of scope.
    runner::set_thread_capture(nullptr);
    result.text = buffer.contents();
  });
  thread.join();
  return result;
}

// GCC places a call's column at its opening parenthesis: the column just
// after `callee` on the given line of this file.
int call_column(int line, const std::string& callee) {
  std::ifstream source(std::string(SOURCE_ROOT) + "/" + THIS_FILE);
  std::string text;
  for (int n = 0; n < line && std::getline(source, text); ++n) {
  }
  const std::size_t at = text.find(callee + "(");
  // `at` counts from 0 and columns count from 1. For four spaces and then runner::panic("boom"),
  // `at` is 4, the callee has 13 characters, and the parenthesis is in column 18.
  return at == std::string::npos ? -1 : static_cast<int>(at + callee.size()) + 1;
}

std::string expected_report(const std::string& name, std::uint64_t os_id, const std::string& message,
                            int line, int column) {
  // A report opens with a newline and closes with one, so the expected text of several reports is
  // their plain concatenation; the tests with more than one panic rely on that.
  return "\nthread '" + name + "' (" + std::to_string(os_id) + ") panicked at " + THIS_FILE + ":" +
         std::to_string(line) + ":" + std::to_string(column) + ":\n" + message + "\n";
}

// The backtrace note follows only the first report of the process; these
// tests look at later reports, so the first one is written here. The note
// itself is tested in fresh processes (FirstReportNote below).
class PanicReport : public ::testing::Test {
 protected:
  // Runs once before the tests of each suite built on this fixture, PanicBacktrace included, since
  // it inherits this function.
  static void SetUpTestSuite() {
    // A value inherited from the caller's environment could add a backtrace and break the exact
    // comparisons.
    platform::unset_env(std::string(runner::BACKTRACE_VAR));
    run_captured("consume the first report", [] { runner::panic("first"); });
  }
};

TEST_F(PanicReport, NamedThreadGetsExactReportInItsCapture) {
  int line = 0;
  const Captured captured = run_captured("suite::the_test", [&] {
    // The call has to stay on the very next line: both the expected line number and the column
    // lookup depend on it.
    line = __LINE__ + 1;  // the call below
    runner::panic("boom");
  });
  EXPECT_EQ(captured.text, expected_report("suite::the_test", captured.os_id, "boom", line,
                                           call_column(line, "runner::panic")));
  // The exception carries the bare message, without the header that the report puts before it.
  EXPECT_EQ(captured.panic_message, "boom");
}

TEST_F(PanicReport, UnnamedAndMainThreadNames) {
  // An empty name makes run_captured skip set_current_thread_name, so the report has to fall back
  // to its placeholder.
  const Captured unnamed = run_captured("", [] { runner::panic("x"); });
  EXPECT_THAT(unnamed.text, HasSubstr("\nthread '<unnamed>' ("));
  EXPECT_EQ(runner::current_thread_name(), "main");
}

TEST_F(PanicReport, WithoutCaptureGoesToStandardError) {
  ::testing::internal::CaptureStderr();
  int line = 0;
  // Panics directly on the test's thread instead of through run_captured, because a capture buffer
  // would take the report. That is why the expected name is "main" and the id is this thread's.
  try {
    line = __LINE__ + 1;  // the call below
    runner::panic("to stderr");
  } catch (const runner::Panic&) {
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, expected_report("main", platform::current_thread_os_id(), "to stderr", line,
                                 call_column(line, "runner::panic")));
}

TEST_F(PanicReport, WritePanicReportUsesGivenLocationAndDoesNotThrow) {
  const Captured captured =
      run_captured("t", [] { runner::write_panic_report("declared here", "suite/brain_split.cpp", 42, 7); });
  // An empty panic_message shows that nothing was thrown: the function only writes, and leaves it
  // to the caller to go on.
  EXPECT_FALSE(captured.panic_message.has_value());
  EXPECT_EQ(captured.text, "\nthread 't' (" + std::to_string(captured.os_id) +
                               ") panicked at suite/brain_split.cpp:42:7:\ndeclared here\n");
}

// Each check panics with its own message at the line of the call.
TEST_F(PanicReport, ChecksReportTheCallersLocation) {
  struct Case {
    std::string label;
    // The line is handed out by reference because the check throws before the lambda could return
    // it.
    std::function<void(int& line)> raise;  // records the line it fails on
    std::string message;
    // Searched for in the source line to find the column, so it must match the spelling of the
    // call, qualifier included.
    std::string callee;
  };
  // The lambdas below capture this by reference and the expected messages use its render(), so the
  // system's wording for ENOENT is not hard-coded.
  const platform::Error missing = platform::Error::from_os(ENOENT);
  const std::vector<Case> cases = {
      {"check false",
       [](int& l) {
         l = __LINE__ + 1;  // the call below
         runner::check(false, "must hold");
       },
       "must hold", "runner::check"},
      {"assert_ne equal",
       [](int& l) {
         l = __LINE__ + 1;  // the call below
         runner::assert_ne(7, 7, "x");
       },
       "assertion `left != right` failed: x\n  left: 7\n right: 7", "runner::assert_ne"},
      {"fail_with_error",
       [&](int& l) {
         l = __LINE__ + 1;  // the call below
         runner::fail_with_error("spawn vant daemon run", missing);
       },
       "spawn vant daemon run: " + missing.render(), "runner::fail_with_error"},
      {"expect_value error",
       [&](int& l) {
         // The cast in front of the call does not disturb the lookup: with 9 spaces, 6 characters
         // of cast and 20 of callee, the expected column is 36.
         l = __LINE__ + 1;  // the call below
         (void)runner::expect_value(platform::Result<int>(std::unexpected(missing)), "probe");
       },
       "probe: " + missing.render(), "runner::expect_value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int line = 0;
    const Captured captured = run_captured("checker", [&] { c.raise(line); });
    EXPECT_EQ(captured.panic_message, c.message);
    // Comparing the whole capture also shows that the check wrote exactly one report, and that it
    // names this file rather than the one that implements the check.
    EXPECT_EQ(captured.text,
              expected_report("checker", captured.os_id, c.message, line, call_column(line, c.callee)));
  }
  // The expected texts above come from the same render(), so they cannot show what it contains.
  // This pins down that the OS error number is part of it.
  EXPECT_NE(missing.render().find(" (os error "), std::string::npos) << missing.render();
}

TEST_F(PanicReport, ChecksThatHoldDoNothing) {
  const Captured captured = run_captured("quiet", [] {
    runner::check(true, "fine");
    runner::assert_ne(7, 8, "differ");
    // Besides staying quiet, expect_value has to hand back the value it unwrapped.
    EXPECT_EQ(runner::expect_value(platform::Result<int>(5), "value"), 5);
    runner::expect_value(platform::Result<void>(), "void step");
  });
  EXPECT_EQ(captured.text, "");
  EXPECT_FALSE(captured.panic_message.has_value());
}

// Names the line after this one, so the function must follow directly and keep its call on that
// line. One shared call site gives every worker's report the same line and column.
constexpr int REPEATED_PANIC_LINE = __LINE__ + 1;
void repeated_panic(const std::string& message) { runner::panic(message); }

// Reports of threads failing together each stay whole in their own capture.
TEST_F(PanicReport, ConcurrentPanicsDoNotMix) {
  constexpr std::size_t THREADS = 8;
  constexpr int REPORTS = 20;
  // Sized before the threads start, so each worker assigns its own element and the vector never
  // reallocates under them.
  std::vector<Captured> results(THREADS);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < THREADS; ++i) {
    // `i` is captured by value because the loop goes on changing it while the workers run.
    threads.emplace_back([&results, i] {
      results[i] = run_captured("worker " + std::to_string(i), [i] {
        for (int n = 0; n < REPORTS; ++n) {
          // Caught inside the loop so that one thread writes all its reports into one buffer; a
          // panic that escaped would end the body after the first.
          try {
            repeated_panic("message " + std::to_string(i) + "." + std::to_string(n));
          } catch (const runner::Panic&) {
          }
        }
      });
    });
  }
  for (std::thread& thread : threads) thread.join();

  const int column = call_column(REPEATED_PANIC_LINE, "runner::panic");
  for (std::size_t i = 0; i < THREADS; ++i) {
    SCOPED_TRACE(i);
    std::string expected;
    for (int n = 0; n < REPORTS; ++n) {
      // Order counts as well as content: worker 3's capture must run from "message 3.0" to
      // "message 3.19", each under that worker's own thread id.
      expected += expected_report("worker " + std::to_string(i), results[i].os_id,
                                  "message " + std::to_string(i) + "." + std::to_string(n),
                                  REPEATED_PANIC_LINE, column);
    }
    EXPECT_EQ(results[i].text, expected);
  }
}

// The fixed buffer takes a report of up to 512 bytes; a longer one spills
// into a string with the same bytes.
TEST(ReportText, FitsUpToTheBufferSizeThenSpills) {
  // A complete report with an empty message, so its size is what surrounds the message: 40 bytes.
  // With a 512-byte buffer, a message of 472 bytes just fits and one of 473 spills.
  const std::string fixed_part =
      "\nthread 'n' (1) panicked at f.cpp:2:3:\n"
      "\n";
  struct Case {
    std::size_t message_size;
    bool fits;
  };
  for (const Case c : {Case{10, true}, Case{runner::REPORT_BUFFER_SIZE - fixed_part.size(), true},
                       Case{runner::REPORT_BUFFER_SIZE - fixed_part.size() + 1, false}, Case{4000, false}}) {
    SCOPED_TRACE(c.message_size);
    const std::string message(c.message_size, 'm');
    const runner::ReportText text = runner::format_panic_report("n", 1, message, "f.cpp", 2, 3);
    EXPECT_EQ(text.fits(), c.fits);
    EXPECT_EQ(text.bytes(), "\nthread 'n' (1) panicked at f.cpp:2:3:\n" + message + "\n");
  }
}

TEST(ReportText, UncatchableReportForm) {
  // This form has no file, line or column; the header says instead that the function cannot
  // unwind.
  EXPECT_EQ(runner::format_uncatchable_report("t", 9, "escaped").bytes(),
            "\nthread 't' (9) panicked in a function that cannot unwind:\nescaped\n");
}

// Exits 0 when `actual` is `expected`, else shows both and exits 1: the
// verdict of a death-test child.
[[noreturn]] void exit_with_comparison(const std::string& actual, const std::string& expected) {
  if (actual == expected) std::exit(0);
  // Goes to standard error, which the death test shows when the exit code is not the expected one.
  std::fprintf(stderr, "actual:\n%s\nexpected:\n%s\n", actual.c_str(), expected.c_str());
  std::exit(1);
}

// A fresh process: the first report gets the note, the second does not.
void two_panics_in_fresh_process() {
  platform::unset_env(std::string(runner::BACKTRACE_VAR));
  runner::CaptureBuffer buffer;
  runner::set_thread_capture(&buffer);
  int first_line = 0;
  int second_line = 0;
  try {
    first_line = __LINE__ + 1;  // the call below
    runner::panic("one");
  } catch (const runner::Panic&) {
  }
  try {
    second_line = __LINE__ + 1;  // the call below
    runner::panic("two");
  } catch (const runner::Panic&) {
  }
  runner::set_thread_capture(nullptr);
  const std::uint64_t id = platform::current_thread_os_id();
  // Both panics happen on the main thread of the child, so they share one name and id. The note
  // belongs between the two reports, and nothing may follow the second.
  exit_with_comparison(
      buffer.contents(),
      expected_report("main", id, "one", first_line, call_column(first_line, "runner::panic")) +
          std::string(runner::BACKTRACE_NOTE) +
          expected_report("main", id, "two", second_line, call_column(second_line, "runner::panic")));
}

TEST(FirstReportNote, OnlyTheFirstReportOfTheProcessGetsTheNote) {
  // The threadsafe style starts the test program afresh for the child instead of only forking, so
  // reports already written in this process do not use up the child's first one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(two_panics_in_fresh_process(), ::testing::ExitedWithCode(0), "");
}

// A report with the backtrace on consumes the first-report note too.
void backtrace_then_plain_in_fresh_process() {
  runner::CaptureBuffer buffer;
  runner::set_thread_capture(&buffer);
  platform::set_env(std::string(runner::BACKTRACE_VAR), "1");
  try {
    runner::panic("with backtrace");
  } catch (const runner::Panic&) {
  }
  platform::set_env(std::string(runner::BACKTRACE_VAR), "0");
  // Marks where the second report begins, so that text belonging to the first, backtrace included,
  // is not searched.
  const std::size_t before = buffer.contents().size();
  try {
    runner::panic("plain");
  } catch (const runner::Panic&) {
  }
  runner::set_thread_capture(nullptr);
  const std::string second = buffer.contents().substr(before);
  // Compares positions as text: npos means no note was found, and on failure the output shows the
  // offset where one starts.
  exit_with_comparison(std::to_string(second.find("note:")), std::to_string(std::string::npos));
}

TEST(FirstReportNote, NoNoteAfterAnEarlierReportWithBacktrace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(backtrace_then_plain_in_fresh_process(), ::testing::ExitedWithCode(0), "");
}

// Set on the panicking thread and read by the test after run_captured has joined it.
int backtrace_line = 0;

// Inlining could fold this function into its caller, and the tests look for its name and line in
// the backtrace.
[[gnu::noinline]] void panic_in_helper() {
  backtrace_line = __LINE__ + 1;  // the call below
  runner::panic("deep");
}

// The backtrace is chosen per report from TESTRUN_BACKTRACE.
class PanicBacktrace : public PanicReport {
 protected:
  // Runs after failed tests too, so one test's setting does not carry over into the next.
  void TearDown() override { platform::unset_env(std::string(runner::BACKTRACE_VAR)); }
};

TEST_F(PanicBacktrace, ShortFormShowsOurFramesOnly) {
  platform::set_env(std::string(runner::BACKTRACE_VAR), "1");
  const Captured captured = run_captured("bt", [] { panic_in_helper(); });
  const std::string report = captured.text;
  EXPECT_THAT(report, HasSubstr(":\ndeep\nstack backtrace:\n   0: "));
  // The function name must end its line and the location must follow on the next, so this also
  // fixes the layout of a frame.
  EXPECT_THAT(report, HasSubstr("panic_in_helper\n             at " + std::string(THIS_FILE) + ":" +
                                std::to_string(backtrace_line) + "\n"));
  EXPECT_THAT(report, Not(HasSubstr("runner/core/")));
  EXPECT_THAT(report, Not(HasSubstr(" - ")));  // no addresses
  EXPECT_THAT(report, Not(HasSubstr("start_thread")));
  EXPECT_THAT(report, HasSubstr("TESTRUN_BACKTRACE=full"));
}

TEST_F(PanicBacktrace, FullFormShowsEveryFrameWithAddresses) {
  platform::set_env(std::string(runner::BACKTRACE_VAR), "full");
  const Captured captured = run_captured("bt", [] { panic_in_helper(); });
  const std::string report = captured.text;
  EXPECT_THAT(report, HasSubstr("stack backtrace:\n   0: 0x"));
  EXPECT_THAT(report, HasSubstr("runner::panic("));
  EXPECT_THAT(report, HasSubstr("at runner/core/panic.cpp:"));
  EXPECT_THAT(report,
              HasSubstr("at " + std::string(THIS_FILE) + ":" + std::to_string(backtrace_line) + "\n"));
  // The full form has nothing more to offer, so it ends without the hint that the short form
  // gives.
  EXPECT_THAT(report, Not(HasSubstr("note:")));
}

TEST_F(PanicBacktrace, OffByZeroShowsNoBacktraceAndNoLaterNote) {
  platform::set_env(std::string(runner::BACKTRACE_VAR), "0");
  const Captured captured = run_captured("bt", [] { panic_in_helper(); });
  EXPECT_THAT(captured.text, Not(HasSubstr("stack backtrace")));
  // The note is absent because the suite's set-up already wrote the first report, not because of
  // the value "0".
  EXPECT_THAT(captured.text, Not(HasSubstr("note:")));
}

}  // namespace
