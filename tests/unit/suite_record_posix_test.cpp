// The fixture's record against a daemon that rewrites its breadcrumb with
// new garbage hundreds of times a second: the scenario still fails as it
// must, and its record stays a few lines, with the daemon's bytes escaped.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "runner/core/capture.hpp"
#include "runner/core/panic.hpp"
#include "suite/brain_split.hpp"
#include "suite_daemon_support.hpp"

namespace {

using namespace std::chrono_literals;

TEST(SuiteRecord, BreadcrumbRewrittenWithGarbageStaysAFewLines) {
  runner::install_stream_capture();
  suite_daemon::RecordingOps ops(TEST_DATA_DIR "/suite/garbage_breadcrumb.sh", 2s);
  runner::CaptureBuffer buffer;
  auto previous = runner::set_thread_capture(&buffer);
  std::string message;
  try {
    brain_split::broker_survives_brain_kill_and_respawns_it(ops);
  } catch (const runner::Panic& panic) {
    message = panic.message();
  }
  runner::set_thread_capture(previous);
  const std::string out = buffer.contents();
  EXPECT_EQ(message, "brain child never signalled ready (no brain.ready breadcrumb)");
  // The daemon is terminated, not awaited, before its home is removed; one
  // still writing at that moment may have put a file back. Once it is gone,
  // whatever it left goes too.
  suite_daemon::expect_all_gone(ops.pids);
  static const std::regex home_line(R"(s  home (\S+)\n)");
  if (std::smatch home; std::regex_search(out, home, home_line)) {
    std::error_code ignored;
    std::filesystem::remove_all(home[1].str(), ignored);
  }

  const auto record_end = out.find("\n\nthread '");
  ASSERT_NE(record_end, std::string::npos) << out;
  std::size_t lines = 0;
  for (std::size_t i = 0; i <= record_end; ++i) lines += out[i] == '\n';
  // Heading, home, start, a missing breadcrumb maybe, the garbage, the
  // daemon's state, its termination.
  EXPECT_LE(lines, 7u) << out;
  // Thousands of reads of ever new text, folded into one line.
  static const std::regex garbage(
      R"(breadcrumb not valid yet: "[^\n]*" \((\d+) times, until \+\d+\.\d{3}s\))");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(out, match, garbage)) << out;
  EXPECT_GE(std::stoul(match[1]), 10u) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_EQ(out.find('\x01'), std::string::npos) << out;
}

}  // namespace
