// Golden transcripts of sample_suite runs: stdout, stderr, exit status and
// (when asked) the log file, after masking what changes from run to run
// (durations, thread ids, benchmark figures). UPDATE_TRANSCRIPTS=1 rewrites
// the files in tests/data/transcripts/ instead of comparing, except where CI
// is set: there a golden file is only ever compared. A mismatch shows as a
// unified diff from the golden file to this run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/machinery/temp_dir.hpp"
#include "support/e2e_support.hpp"
#include "support/unified_diff.hpp"
#include "tests/support/skip_on_windows.hpp"

namespace {

using e2e::Env;
using e2e::read_file;
using e2e::UNSTABLE;
using e2e::with;

// The name is also the golden file's name and the last part of the gtest name, so it must be
// unique and hold only letters, digits and underscores. Cases are initialised by position:
// changing the order of the fields changes the meaning of the table below.
struct TranscriptCase {
  std::string name;
  std::vector<std::string> args;
  // Each entry is also printed in the transcript, in the order given here, so reordering entries
  // changes the golden text.
  Env env;
  bool with_log = false;        // adds --logfile <tmp>/run.log and shows the file
  std::string posix_only = {};  // when set: why the case is skipped on Windows
};

const char* const LINUX_ERROR_TEXT = "the golden transcript holds Linux's error text";

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TranscriptCase& c, std::ostream* os) { *os << c.name; }

// Applies every mask to the whole transcript, so the log section is masked like the two streams.
// Golden files hold the masked form, and a change to a mask therefore calls for rewriting those it
// touches.
std::string normalise(std::string text) {
  // Static, so the patterns are compiled once for all cases. The benchmark mask also takes the
  // padding before the figure, whose width varies with the number of digits. It keeps a throughput
  // through $1 for the last mask: "  1,234.56 ns/iter (+/- 7.89) = 120 MB/s" becomes " N ns/iter
  // (+/- N) = 120 MB/s" and then ends in "= N MB/s".
  static const std::vector<std::pair<std::regex, std::string>> masks{
      {std::regex(R"(finished in \d+\.\d\ds)"), "finished in N.NNs"},
      {std::regex(R"(<\d+\.\d{3}s>)"), "<N.NNNs>"},
      {std::regex(R"(\(\d+\) panicked)"), "(TID) panicked"},
      // Rows of the sample suite move when it grows; their positions are
      // checked by the unit tests, not by transcripts.
      {std::regex(R"(sample_suite\.cpp:\d+:\d+)"), "sample_suite.cpp:L:C"},
      {std::regex(R"( *[\d,]+\.\d\d ns/iter \(\+/- [\d,]+\.\d\d\)( = \d+ MB/s)?)"), " N ns/iter (+/- N)$1"},
      {std::regex(R"(= \d+ MB/s)"), "= N MB/s"},
  };
  for (const auto& [pattern, replacement] : masks) text = std::regex_replace(text, pattern, replacement);
  // The program name in the usage header is the path it was started with,
  // which depends on the build directory.
  const std::string bin_dir = std::string(BIN_DIR) + "/";
  // Searched as plain text and not as a pattern, since a path may hold characters such as dots
  // that mean something else in a regular expression.
  const std::string program = bin_dir + "sample_suite" + EXE_SUFFIX;
  for (auto at = text.find(program); at != std::string::npos; at = text.find(program, at)) {
    text.replace(at, program.size(), "<bin>/sample_suite");
  }
  return text;
}

// Runs the program once and writes down the command, its environment, both streams, the status
// and, if asked, the log, each under a marker line. No newline is added after a stream, so output
// that lacks a final one shows up as a marker on the same line.
std::string transcript_of(const TranscriptCase& c) {
  auto temp = platform::TempDir::create();
  EXPECT_TRUE(temp.has_value());
  e2e::RunSpec request{e2e::bin("sample_suite"), c.args, c.env};
  const std::string log_path = temp->path() + "/run.log";
  if (c.with_log) {
    request.args.push_back("--logfile");
    // The real path goes only into the request. The command line shown below is built from c.args
    // and a fixed "run.log", because the temporary directory differs from run to run.
    request.args.push_back(log_path);
  }
  const e2e::RunResult result = e2e::run(request);

  std::string text = "$ sample_suite";
  for (const auto& arg : c.args) text += " " + arg;
  if (c.with_log) text += " --logfile run.log";
  text += "\n";
  for (const auto& [key, value] : c.env) text += "env " + key + "=" + value + "\n";
  text += "--- stdout ---\n" + result.out + "--- stderr ---\n" + result.err + "--- status ---\n";
  // A process ended by a signal has no exit code, as in the uncatchable_panic case; its signal
  // number is shown instead.
  text += result.exit_code ? "exit " + std::to_string(*result.exit_code) + "\n"
                           : "signal " + std::to_string(result.signal.value_or(-1)) + "\n";
  if (c.with_log) text += "--- run.log ---\n" + read_file(log_path);
  return normalise(text);
}

class Transcript : public testing::TestWithParam<TranscriptCase> {};

// The program runs first in either mode; after that the golden file is either rewritten or
// compared, never both in one run.
TEST_P(Transcript, MatchesGoldenFile) {
  const TranscriptCase& c = GetParam();
  if (!c.posix_only.empty()) SKIP_ON_WINDOWS(c.posix_only);
  const std::string path = std::string(TEST_DATA_DIR) + "/transcripts/" + c.name + ".txt";
  const std::string actual = transcript_of(c);
  // Only the presence of the two variables counts, not their value: UPDATE_TRANSCRIPTS=0 also asks
  // for a rewrite, and CI=false still refuses it.
  if (std::getenv("UPDATE_TRANSCRIPTS") != nullptr) {
    if (std::getenv("CI") != nullptr) {
      // FAIL returns from the test, so the write below is not reached.
      FAIL() << "UPDATE_TRANSCRIPTS is refused because CI is set: golden transcripts are "
                "rewritten on a developer machine and committed, never by a CI run";
    }
    // Binary mode keeps each newline as a single byte on every platform. The stream is a
    // temporary, so the file is closed before the skip is reported.
    std::ofstream(path, std::ios::binary) << actual;
    // Reported as skipped and not as passed, since nothing was compared.
    GTEST_SKIP() << "rewrote " << path;
  }
  const std::string expected = read_file(path);
  // A plain comparison decides; the diff only explains.
  EXPECT_TRUE(expected == actual) << "transcript differs from " << path << "\n"
                                  << e2e::unified_diff(expected, actual, "expected " + c.name + ".txt",
                                                       "actual run");
}

// Where a case passes --test-threads 1, its rows finish in a fixed order, as a golden file needs.
// A case that gives a reason for skipping must spell out with_log before it. The function at the
// end makes the case name part of the test name, which run_self's filter relies on.
INSTANTIATE_TEST_SUITE_P(
    SampleSuite, Transcript,
    testing::Values(
        TranscriptCase{"pretty_all", {"--test-threads", "1"}, {}},
        TranscriptCase{"terse_all", {"--test-threads", "1", "-q"}, {}},
        TranscriptCase{"pretty_passing", {"--test-threads", "1", "pass"}, {}},
        TranscriptCase{"show_output", {"--test-threads", "1", "--show-output", "pass"}, {}},
        TranscriptCase{"include_ignored", {"--test-threads", "1", "--include-ignored", "ignored"}, {}},
        TranscriptCase{"should_panic", {"--test-threads", "1", "panics"}, {}},
        TranscriptCase{"invalid_utf8_terse", {"--test-threads", "1", "-q", "invalid_utf8"}, {}},
        TranscriptCase{"filter_matches_nothing", {"--test-threads", "1", "no_such_test"}, {}},
        TranscriptCase{"log_file", {"--test-threads", "1", "pass", "ignored", "panics::message"}, {}, true},
        TranscriptCase{"ensure_time",
                       {"-Zunstable-options", "--ensure-time", "--test-threads", "1", "slow"},
                       with(UNSTABLE, "SAMPLE_SUITE_SLEEP_MS", "1100"),
                       true},
        TranscriptCase{"ensure_time_under_limit",
                       {"-Zunstable-options", "--ensure-time", "--test-threads", "1", "slow"},
                       with(UNSTABLE, "SAMPLE_SUITE_SLEEP_MS", "600")},
        TranscriptCase{"fail_fast",
                       {"-Zunstable-options", "--fail-fast", "--test-threads", "1", "fail", "pass"},
                       UNSTABLE},
        TranscriptCase{
            "terse_200_rows", {"--test-threads", "1", "-q", "generated"}, {{"SAMPLE_SUITE_ROWS", "200"}}},
        TranscriptCase{"benchmarks", {"--bench", "bench"}, {}, true},
        TranscriptCase{"bench_without_test_ignores_tests", {"--bench", "--test-threads", "1", "pass"}, {}},
        TranscriptCase{"list", {"--list"}, {}, true},
        TranscriptCase{"list_terse", {"--list", "-q", "panics"}, {}}, TranscriptCase{"help", {"--help"}, {}},
        TranscriptCase{"bad_option", {"--bogus"}, {}},
        TranscriptCase{"threads_variable_zero", {"pass"}, {{"TESTRUN_THREADS", "0"}}},
        TranscriptCase{"log_file_in_missing_directory",
                       {"--logfile", "/nonexistent-directory/run.log", "pass"},
                       {},
                       false,
                       LINUX_ERROR_TEXT},
        TranscriptCase{"log_file_is_a_directory", {"--logfile", "/", "pass"}, {}, false, LINUX_ERROR_TEXT},
        TranscriptCase{"uncatchable_panic",
                       {"abort"},
                       {{"SAMPLE_SUITE_ABORT", "1"}},
                       false,
                       "the golden transcript shows the end of a process by SIGABRT"}),
    [](const testing::TestParamInfo<TranscriptCase>& param_info) { return param_info.param.name; });

// This test program run again for one case, with the given environment.
e2e::RunResult run_self(const std::string& filter, const Env& env) {
  // Colour is switched off so that the child's output can be searched as plain text.
  return e2e::run({SELF_PATH, {"--gtest_filter=" + filter, "--gtest_color=no"}, env});
}

// Runs the help case in a child process, so that its expected failure counts there and not in this
// program. Status 1 is what a gtest program returns when a test has failed. Renaming the help case
// means changing both the path and the filter here.
TEST(TranscriptUpdate, IsRefusedWhenCiIsSet) {
  const std::string path = std::string(TEST_DATA_DIR) + "/transcripts/help.txt";
  const std::string before = read_file(path);
  const auto run = run_self("SampleSuite/Transcript.MatchesGoldenFile/help",
                            {{"CI", "true"}, {"UPDATE_TRANSCRIPTS", "1"}});
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("UPDATE_TRANSCRIPTS is refused because CI is set"), std::string::npos) << run.out;
  EXPECT_EQ(read_file(path), before);
}

// Not even the two header lines are written when there is no difference.
TEST(UnifiedDiff, EqualTextsGiveNothing) {
  EXPECT_EQ(e2e::unified_diff("a\nb\n", "a\nb\n", "x", "y"), "");
  EXPECT_EQ(e2e::unified_diff("", "", "x", "y"), "");
}

TEST(UnifiedDiff, ChangesAreShownInHunksWithThreeLinesOfContext) {
  const std::string expected = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n";
  const std::string actual = "1\n2\n3\n4\nfive\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n";
  EXPECT_EQ(e2e::unified_diff(expected, actual, "expected", "actual"),
            "--- expected\n+++ actual\n"
            "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n"
            "@@ -14,3 +14,4 @@\n 14\n 15\n 16\n+17\n");
}

TEST(UnifiedDiff, NearbyChangesShareAHunkAndEmptySidesCountFromTheLineBefore) {
  EXPECT_EQ(e2e::unified_diff("a\nb\nc\nd\ne\nf\ng\nh\ni\n", "a\nB\nc\nd\ne\nf\ng\nH\ni\n", "x", "y"),
            "--- x\n+++ y\n@@ -1,9 +1,9 @@\n a\n-b\n+B\n c\n d\n e\n f\n g\n-h\n+H\n i\n");
  EXPECT_EQ(e2e::unified_diff("", "new\n", "x", "y"), "--- x\n+++ y\n@@ -0,0 +1 @@\n+new\n");
}

// The text of line b is the same on both sides, yet it is shown as removed and added. The marker
// follows +b because it is the second text that lacks the newline.
TEST(UnifiedDiff, AMissingFinalNewlineIsADifferenceOfItsOwn) {
  EXPECT_EQ(e2e::unified_diff("a\nb\n", "a\nb", "x", "y"),
            "--- x\n+++ y\n@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file\n");
}

}  // namespace
