// Backtraces: the TESTRUN_BACKTRACE values, which frames the short form
// keeps, the rendered text, and a real capture with our file and line.
#include "runner/core/backtrace.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using runner::BacktraceFrame;
using runner::BacktraceStyle;

// Checks the runner's backtrace functions in the order a backtrace passes through them: choosing a
// style from a setting, cutting a stack down to the useful frames, rendering text, and capturing a
// live stack. The filter and render tests feed in hand-made frames, so their results do not depend
// on the platform or the unwinder. The capture test depends on capture_here, which leaves the line
// of its own capture in the shared capture_line for the assertions to read afterwards.
TEST(BacktraceStyle, FromValue) {
  struct Case {
    std::optional<std::string_view> value;
    BacktraceStyle expected;
  };
  // Only an unset value and "0" switch backtraces off. An empty value still counts as set and
  // gives the short form, and so does "FULL", because the match on "full" is case-sensitive.
  for (const Case& c : {Case{std::nullopt, BacktraceStyle::off}, Case{"0", BacktraceStyle::off},
                        Case{"1", BacktraceStyle::short_form}, Case{"", BacktraceStyle::short_form},
                        Case{"short", BacktraceStyle::short_form}, Case{"full", BacktraceStyle::full},
                        Case{"FULL", BacktraceStyle::short_form}}) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    EXPECT_EQ(runner::backtrace_style_from_value(c.value), c.expected);
  }
}

// The address and the line are the same in every frame, because the filter cases compare function
// names alone. An empty file gives a frame without source information.
BacktraceFrame frame(std::string function, std::string file) {
  return {0x1000, std::move(function), std::move(file), 10};
}

// Keeps the order of the frames, so a comparison of names also catches a filter that reorders
// them.
std::vector<std::string> functions(const std::vector<BacktraceFrame>& frames) {
  std::vector<std::string> names;
  for (const BacktraceFrame& f : frames) names.push_back(f.function);
  return names;
}

TEST(ShortBacktrace, KeepsOnlyTheFramesThatLedToThePanic) {
  struct Case {
    std::string label;
    std::vector<BacktraceFrame> frames;
    std::vector<std::string> expected;
  };
  // Frames run from the innermost call outwards. In the first case eleven frames shrink to two:
  // the panic machinery, the standard library and the thread start all go. A path under runner/ is
  // not enough to drop a frame, since runner::default_thread_count stays when the runner itself
  // panics. A main without a file is not shown, yet it still ends the list, so later_ours is left
  // out although its path looks like ours.
  const std::vector<Case> cases = {
      {"test body on a worker thread",
       {frame("runner::capture_backtrace", "runner/core/backtrace.cpp"),
        frame("runner::panic", "runner/core/panic.cpp"),
        frame("std::string::append", "/usr/include/c++/12/bits/basic_string.h"),
        frame("runner::expect_value<int>", "runner/core/panic.hpp"),
        frame("suite::start_daemon", "suite/brain_split.cpp"),
        frame("std::function<void()>::operator()", "/usr/include/c++/12/bits/std_function.h"),
        frame("suite::scenario", "suite/brain_split.cpp"),
        frame("runner::run_in_process", "runner/execute/launch.cpp"),
        frame("platform::Thread::start", "platform/posix/thread.cpp"),
        frame("start_thread", "./nptl/pthread_create.c"), frame("clone3", "")},
       {"suite::start_daemon", "suite::scenario"}},
      {"runner's own panic on the main thread",
       {frame("runner::panic", "runner/core/panic.cpp"),
        frame("runner::default_thread_count", "runner/execute/thread_config.cpp"),
        frame("runner::run_driver", "runner/driver/driver.cpp"), frame("main", "src/main.cpp"),
        frame("__libc_start_call_main", "../sysdeps/nptl/libc_start_call_main.h"), frame("_start", "")},
       {"runner::default_thread_count", "runner::run_driver", "main"}},
      {"terminate path through the C++ runtime",
       {frame("runner::write_uncatchable_report", "runner/core/panic.cpp"),
        frame("__cxxabiv1::__terminate", ""), frame("std::terminate", ""), frame("__cxa_call_terminate", ""),
        frame("throws", "tests/unit/x_test.cpp"), frame("main", ""),
        frame("later_ours", "tests/unit/x_test.cpp")},
       {"throws"}},
      {"runner's own panic on the Windows main thread",
       {frame("runner::panic", "runner/core/panic.cpp"),
        frame("runner::run_driver", "runner/driver/driver.cpp"), frame("main", "src/main.cpp"),
        frame("__tmainCRTStartup", "./mingw-w64-crt/crt/crtexe.c"),
        frame("mainCRTStartup", "./mingw-w64-crt/crt/crtexe.c"), frame("", "")},
       {"runner::run_driver", "main"}},
      {"frames past a Windows thread start are not followed",
       {frame("suite::scenario", "suite/brain_split.cpp"),
        frame("pthread_create_wrapper", "./mingw-w64-libraries/winpthreads/src/thread.c"),
        frame("BaseThreadInitThunk", ""), frame("RtlUserThreadStart", ""), frame("unwound_past", "src/x.c")},
       {"suite::scenario"}},
      {"libraries built elsewhere record drive-letter and UNC paths",
       {frame("runner::panic", "runner/core/panic.cpp"), frame("lib_check", "C:/msys64/src/lib/check.c"),
        frame("suite::scenario", "suite/brain_split.cpp"), frame("lib_call", "z:\\src\\lib\\call.c"),
        frame("lib_unc", "\\\\server\\src\\x.c"), frame("suite::run", "suite/brain_split.cpp")},
       {"suite::scenario", "suite::run"}},
      {"nothing of ours", {frame("libc_thing", ""), frame("other", "/usr/lib/x.c")}, {}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Input with nothing to keep, or with no frames at all, must give an empty list.
    EXPECT_EQ(functions(runner::short_backtrace(c.frames)), c.expected);
  }
}

TEST(RenderBacktrace, ShortAndFullForms) {
  // The second frame has neither name, file nor line, so it must render as <unknown> with no "at"
  // line below it.
  const std::vector<BacktraceFrame> frames = {{0x401a2b, "suite::scenario", "suite/brain_split.cpp", 121},
                                              {0x10, "", "", 0}};
  EXPECT_EQ(runner::render_backtrace(frames, BacktraceStyle::short_form),
            "stack backtrace:\n"
            "   0: suite::scenario\n"
            "             at suite/brain_split.cpp:121\n"
            "   1: <unknown>\n"
            "note: Some details are omitted, run with `TESTRUN_BACKTRACE=full` for a verbose "
            "backtrace.\n");
  // The full form pads each address to sixteen hex digits, so 0x401a2b gains ten leading zeros,
  // and it leaves out the closing note.
  EXPECT_EQ(runner::render_backtrace(frames, BacktraceStyle::full),
            "stack backtrace:\n"
            "   0: 0x0000000000401a2b - suite::scenario\n"
            "             at suite/brain_split.cpp:121\n"
            "   1: 0x0000000000000010 - <unknown>\n");
}

// Written by record_line and read by the capture test; it means nothing until capture_here has
// run.
int capture_line = 0;

std::vector<BacktraceFrame> record_line(int line, std::vector<BacktraceFrame> frames) {
  capture_line = line;
  return frames;
}

// __LINE__ and the capture share one expression, so they stay on one line
// whatever the formatting.
[[gnu::noinline]] std::vector<BacktraceFrame> capture_here() {
  // The capture runs while the arguments are evaluated, before record_line is entered, so
  // record_line is not on the captured stack. Without noinline, capture_here might have no frame
  // of its own to find at the front.
  return record_line(__LINE__, runner::capture_backtrace());
}

TEST(CaptureBacktrace, FirstFrameIsTheCallerWithFileAndLine) {
  const std::vector<BacktraceFrame> frames = capture_here();
  // Stops the test here on an empty capture, since front() and begin() + 1 below need at least one
  // frame.
  ASSERT_FALSE(frames.empty());
  // An unwinder's end-of-stack marker is not a frame.
  EXPECT_TRUE(std::none_of(frames.begin(), frames.end(),
                           [](const BacktraceFrame& f) { return f.pc == UINTPTR_MAX; }));
  EXPECT_THAT(frames.front().function, ::testing::HasSubstr("capture_here"));
  EXPECT_EQ(frames.front().file, "tests/unit/core_backtrace_test.cpp");
  EXPECT_EQ(frames.front().line, capture_line);
  // The test body that called it comes further down, from the same file.
  EXPECT_TRUE(std::any_of(frames.begin() + 1, frames.end(), [](const BacktraceFrame& f) {
    // The comparison works because this test body stands below capture_here in the file; moving it
    // above would break the check.
    return f.file == "tests/unit/core_backtrace_test.cpp" && f.line > capture_line;
  }));
}

}  // namespace
