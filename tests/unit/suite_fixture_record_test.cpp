// The fixture's record on its own: folding, the bound on its size, and how
// daemon text is made safe to show.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "suite/fixture_record.hpp"

namespace {

using namespace std::chrono_literals;
using brain_split::FixtureRecord;
using brain_split::Subject;

// Checks how a FixtureRecord turns timed actions and observations into text, and how two helpers
// clean up daemon output for it. The record tests build times as offsets from T0, feed them in
// rising order and compare what render() gives, so no real clock or daemon is involved. An
// observation carries a subject, a state and a text; the expected output shows that the subject
// and state decide whether it joins an earlier line. The last two tests call quote_daemon_text and
// first_line directly on fixed byte strings.
const FixtureRecord::Clock::time_point T0{};

std::size_t lines(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text) count += c == '\n';
  return count;
}

TEST(SuiteFixtureRecord, SameObservationsFoldUntilAnActionComesBetween) {
  FixtureRecord record(T0);
  record.action(T0, "home /tmp/.tmpAbCdEf");
  record.observe(Subject::breadcrumb, T0 + 10ms, "missing", "breadcrumb missing");
  // Another subject between two equal observations does not end the fold.
  record.observe(Subject::broker, T0 + 20ms, "running", "vant daemon run is running");
  // Gives reads at 60, 110, 160 and 210 ms. With the one at 10 ms they make the single line "5
  // times, until +0.210s".
  for (int i = 1; i < 5; ++i) {
    record.observe(Subject::breadcrumb, T0 + 10ms + i * 50ms, "missing", "breadcrumb missing");
  }
  record.observe(Subject::breadcrumb, T0 + 300ms, "not valid", "breadcrumb not valid yet: \"{\"");
  // The text differs from the one before but the state "not valid" is the same, so it folds and
  // the first text is the one shown.
  record.observe(Subject::breadcrumb, T0 + 350ms, "not valid", "breadcrumb not valid yet: \"{\\\"pid\"");
  record.observe(Subject::breadcrumb, T0 + 400ms, "pid 42", "breadcrumb names pid 42");
  record.action(T0 + 1500ms, "taskkill /PID 42 /F /T: exit 0");
  record.observe(Subject::breadcrumb, T0 + 1501ms, "pid 42", "breadcrumb names pid 42");
  record.observe(Subject::breadcrumb, T0 + 31'450ms, "pid 42", "breadcrumb names pid 42");
  // Same state as the broker line at 20 ms, but the action at 1.5 s lies between, so it gets a
  // line of its own.
  record.observe(Subject::broker, T0 + 123'456ms, "running", "vant daemon run is running");
  EXPECT_EQ(record.render(),
            "fixture record (time since the scenario started):\n"
            "    +0.000s  home /tmp/.tmpAbCdEf\n"
            "    +0.010s  breadcrumb missing (5 times, until +0.210s)\n"
            "    +0.020s  vant daemon run is running\n"
            "    +0.300s  breadcrumb not valid yet: \"{\" (2 times, until +0.350s)\n"
            "    +0.400s  breadcrumb names pid 42\n"
            "    +1.500s  taskkill /PID 42 /F /T: exit 0\n"
            "    +1.501s  breadcrumb names pid 42 (2 times, until +31.450s)\n"
            "  +123.456s  vant daemon run is running\n");
}

TEST(SuiteFixtureRecord, KeepsItsFirstAndLastLinesWhateverTheDaemonDoes) {
  FixtureRecord record(T0);
  record.action(T0, "home /tmp/.tmpAbCdEf");
  // A breadcrumb that flips between missing and garbage on every read.
  for (int i = 0; i < 200'000; ++i) {
    const bool missing = i % 2 == 0;
    // The state changes on every call, so nothing folds: 200,000 observations and two actions make
    // 200,002 lines.
    record.observe(Subject::breadcrumb, T0 + i * 1ms, missing ? "missing" : "not valid",
                   missing ? "breadcrumb missing" : "breadcrumb not valid yet: \"x\"");
  }
  record.action(T0 + 200s, "vant daemon run terminated");
  const std::string text = record.render();
  // The heading, the kept first lines, one notice for the gap and the kept last lines.
  EXPECT_EQ(lines(text), 1 + FixtureRecord::HEAD_LINES + 1 + FixtureRecord::TAIL_LINES);
  EXPECT_NE(text.find("  +0.000s  home /tmp/.tmpAbCdEf\n"), std::string::npos) << text;
  EXPECT_NE(
      text.find("  ... " + std::to_string(200'002 - FixtureRecord::HEAD_LINES - FixtureRecord::TAIL_LINES) +
                " lines left out ...\n"),
      std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("  +200.000s  vant daemon run terminated\n")) << text;

  // A fold whose line has been left out starts a new line.
  FixtureRecord folded(T0);
  for (std::size_t i = 0; i < FixtureRecord::HEAD_LINES + FixtureRecord::TAIL_LINES + 5; ++i) {
    folded.action(T0, "action " + std::to_string(i));
  }
  // The record is already past its bound here, so this line goes among the last lines, where later
  // ones can push it out.
  folded.observe(Subject::status, T0 + 1s, "running", "status: running, exit 0");
  for (std::size_t i = 0; i < FixtureRecord::TAIL_LINES; ++i) {
    // A new state each time with the same text: TAIL_LINES separate lines, just enough to push the
    // status line out.
    folded.observe(Subject::breadcrumb, T0 + 2s, "pid " + std::to_string(i), "breadcrumb names a pid");
  }
  // Folding this into the line that was pushed out would lose it from the output, so it must show
  // up as a new last line.
  folded.observe(Subject::status, T0 + 3s, "running", "status: running, exit 0");
  EXPECT_TRUE(folded.render().ends_with("    +3.000s  status: running, exit 0\n")) << folded.render();
}

TEST(SuiteFixtureRecord, DaemonTextIsQuotedEscapedAndCut) {
  const struct {
    std::string bytes;
    std::size_t max;
    std::string shown;
  } rows[] = {
      {"", 120, "\"\""},
      {R"({"pid": 42})", 120, R"("{\"pid\": 42}")"},
      {"a\\b\tc\r\nd", 120, R"("a\\b\tc\r\nd")"},
      {std::string("\x1b[31mred\x07\0x", 11), 120, R"("\x1B[31mred\x07\x00x")"},
      // UTF-8 stays; bytes that are not UTF-8, and DEL, are escaped.
      {"caf\xC3\xA9 \xE2\x80\x94 \xFF\xC3 \x7F", 120, "\"caf\xC3\xA9 \xE2\x80\x94 \\xFF\\xC3 \\x7F\""},
      {"abcdefgh", 5, "\"abcde\"..."},
      {"abcde", 5, "\"abcde\""},
      // A cut never splits a character: it ends after the one that crosses.
      {"abcd\xE2\x80\x94xyz", 5, "\"abcd\xE2\x80\x94\"..."},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(brain_split::quote_daemon_text(row.bytes, row.max), row.shown) << row.bytes;
  }
  // No limit is passed, so the default applies. A line feed becomes two characters: two quotes,
  // twice DAEMON_TEXT_MAX, and three dots for the cut.
  EXPECT_EQ(brain_split::quote_daemon_text(std::string(1'000'000, '\n')).size(),
            2 + 2 * brain_split::DAEMON_TEXT_MAX + 3);
}

TEST(SuiteFixtureRecord, FirstLineStopsAtTheFirstLineFeed) {
  // The carriage return before the line feed is dropped as well.
  EXPECT_EQ(brain_split::first_line("ERROR: no such process\r\nsecond\n"), "ERROR: no such process");
  EXPECT_EQ(brain_split::first_line("one"), "one");
  EXPECT_EQ(brain_split::first_line(""), "");
}

}  // namespace
