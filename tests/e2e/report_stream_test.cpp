// Standard output belongs to the reports that programs read: a daemon that
// logs to its standard output (the bundled one under stdout-log and
// stdout-flood), test code that writes to the descriptor or handle directly
// and a child started with inherited streams all end up on standard error
// in the JSON and JUnit formats, which stay valid documents; the pretty
// report shows them between its lines, as it always did.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machinery/temp_dir.hpp"
#include "support/e2e_support.hpp"
#include "tests/support/skip_on_windows.hpp"

namespace report_stream {
namespace {

using testing::HasSubstr;
using testing::Not;

// What every brain start under stdout-log writes (vant/stdout_log.cpp).
constexpr std::string_view BRAIN_LOG = "vant: brain ";
constexpr std::string_view NOT_UTF8 = "not UTF-8: \x80 \xC0\xAF \xFE\xFF end\n";
constexpr std::string_view CONTROL = "nul \0 cr \r del \x7F end\n";
// What stdout_writers_suite writes past the capture.
const std::vector<std::string> WRITER_LINES{"descriptor {\"<]]>\xFF\n", "printf {\"<]]>\xFF\n",
                                            "child {\"<]]>\xFF\n"};
// At least this much of stdout-flood's 16 MiB per brain start comes through
// before the suite stops the broker.
constexpr std::size_t FLOOD_SEEN = std::size_t{2} << 20;

e2e::RunResult run_format(const std::string& program, const std::string& format, e2e::Env env,
                          std::vector<std::string> args = {}) {
  std::vector<std::string> full{"-Z", "unstable-options", "--format", format};
  full.insert(full.end(), args.begin(), args.end());
  env.emplace_back("TESTRUN_UNSTABLE", "1");
  return e2e::run({e2e::bin(program), std::move(full), std::move(env)});
}

std::size_t occurrences(std::string_view text, std::string_view piece) {
  std::size_t count = 0;
  for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) {
    ++count;
  }
  return count;
}

// A file of its own for the validators.
class ReportFile {
 public:
  explicit ReportFile(const std::string& text) : dir_(platform::TempDir::create()) {
    EXPECT_TRUE(dir_.has_value());
    if (dir_) path_ = dir_->path() + "/report";
    std::ofstream(path_, std::ios::binary) << text;
  }
  const std::string& path() const { return path_; }

 private:
  platform::Result<platform::TempDir> dir_;
  std::string path_;
};

std::string python() { return "/usr/bin/python3"; }
std::string report_tools() { return std::string(SOURCE_ROOT) + "/tests/e2e/support/report_tools.py"; }

// Every line parses as a JSON object, the run starts and ends as a run
// does, and (where the validators run) every line is an event of the
// published schema.
void expect_json_report(const std::string& out, std::size_t tests) {
  std::vector<nlohmann::json> lines;
  std::istringstream stream(out);
  for (std::string line; std::getline(stream, line);) {
    try {
      lines.push_back(nlohmann::json::parse(line));
    } catch (const nlohmann::json::exception& error) {
      ADD_FAILURE() << "not JSON (" << error.what() << "): " << line;
    }
  }
  ASSERT_GE(lines.size(), 2u) << out;
  EXPECT_TRUE(out.ends_with("\n"));
  EXPECT_EQ(lines.front().value("event", ""), "started");
  EXPECT_EQ(lines.back().value("event", ""), "ok") << lines.back().dump();
  EXPECT_EQ(lines.back().value("passed", 0u), tests);
  if constexpr (test_support::ON_WINDOWS) return;  // the validators are Linux programs
  const ReportFile file(out);
  const auto valid = e2e::run({python(),
                               {report_tools(), "json-schema",
                                std::string(SOURCE_ROOT) + "/docs/schemas/events.schema.json", file.path()},
                               {}});
  EXPECT_EQ(valid.exit_code, 0) << valid.out << valid.err;
  EXPECT_EQ(valid.out, "valid " + std::to_string(lines.size()) + "\n");
}

// One line, the declaration first, well-formed and valid against the
// published schema where xmllint runs.
void expect_junit_report(const std::string& out, std::size_t tests) {
  EXPECT_TRUE(out.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite ")) << out;
  EXPECT_TRUE(out.ends_with("</testsuites>\n")) << out;
  EXPECT_EQ(std::ranges::count(out, '\n'), 1) << out;
  EXPECT_THAT(out, HasSubstr("failures=\"0\" tests=\"" + std::to_string(tests) + "\""));
  if constexpr (test_support::ON_WINDOWS) return;
  const ReportFile file(out);
  const auto valid =
      e2e::run({"xmllint",
                {"--noout", "--schema", std::string(SOURCE_ROOT) + "/docs/schemas/junit.xsd", file.path()},
                {}});
  EXPECT_EQ(valid.exit_code, 0) << valid.err << "\n" << out;
}

void expect_report(const std::string& format, const std::string& out, std::size_t tests) {
  if (format == "json") {
    expect_json_report(out, tests);
  } else {
    expect_junit_report(out, tests);
  }
}

TEST(ReportStream, DaemonLogsGoToStandardErrorAndTheMachineReportsStayValid) {
  for (const std::string format : {"json", "junit"}) {
    SCOPED_TRACE(format);
    const auto result = run_format("brain_split", format, {{"VANT_FAULT", "stdout-log"}});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    expect_report(format, result.out, 2);
    EXPECT_THAT(result.out, Not(HasSubstr(BRAIN_LOG)));
    // At least a first brain and its replacement in each test, logged whole.
    EXPECT_GE(occurrences(result.err, BRAIN_LOG), 4u) << result.err;
    EXPECT_GE(occurrences(result.err, NOT_UTF8), 4u);
    EXPECT_GE(occurrences(result.err, CONTROL), 4u);
  }
}

TEST(ReportStream, PrettyReportShowsTheDaemonLogBetweenItsLines) {
  const auto result = e2e::brain_split({}, {{"VANT_FAULT", "stdout-log"}});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with("\nrunning 2 tests\n")) << result.out;
  EXPECT_THAT(result.out, HasSubstr("test result: ok. 2 passed;"));
  EXPECT_GE(occurrences(result.out, BRAIN_LOG), 4u) << result.out;
  EXPECT_GE(occurrences(result.out, NOT_UTF8), 4u);
  EXPECT_THAT(result.err, Not(HasSubstr(BRAIN_LOG)));
}

TEST(ReportStream, DirectWritesAndInheritedStreamsGoToStandardErrorInMachineFormats) {
  for (const std::string format : {"json", "junit", "pretty"}) {
    SCOPED_TRACE(format);
    const auto result = run_format("stdout_writers_suite", format, {});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const bool machine = format != "pretty";
    if (machine) expect_report(format, result.out, 2);
    for (const std::string& line : WRITER_LINES) {
      EXPECT_THAT(machine ? result.err : result.out, HasSubstr(line));
      EXPECT_THAT(machine ? result.out : result.err, Not(HasSubstr(line)));
    }
  }
  // A JSON listing owns standard output too, and lists as before.
  const auto listed = run_format("stdout_writers_suite", "json", {}, {"--list"});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(std::ranges::count(listed.out, '\n'), 4) << listed.out;
  EXPECT_EQ(listed.err, "");
}

TEST(ReportStream, FloodOfDaemonOutputKeepsTheReportValidAndNothingBlocks) {
  const auto result = run_format("brain_split", "json", {{"VANT_FAULT", "stdout-flood"}});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err.substr(0, 4096);
  expect_json_report(result.out, 2);
  // The broker floods from a thread of its own, so its stop may cut a flood
  // short (on a loaded machine before a later brain start's log was written);
  // the logs and megabytes of the flood still came through, on standard error.
  EXPECT_GE(occurrences(result.err, BRAIN_LOG), 1u);
  EXPECT_GE(result.err.size(), FLOOD_SEEN);
}

// The flood passes the runner by: its peak memory with megabytes of daemon
// output is what it is without any (the run's whole process tree,
// measured by the interpreter that started it).
TEST(ReportStream, FloodOfDaemonOutputLeavesTheRunsMemoryAsItIs) {
  SKIP_ON_WINDOWS("the peak memory of a process tree is read from the Linux resource usage");
  const ReportFile out("");
  const auto peak = [&](const std::string& fault, std::size_t& stderr_bytes) {
    const auto measured = e2e::run({python(),
                                    {report_tools(), "peak-memory", out.path(), e2e::bin("brain_split"), "-Z",
                                     "unstable-options", "--format", "json"},
                                    {{"TESTRUN_UNSTABLE", "1"}, {"VANT_FAULT", fault}}});
    EXPECT_EQ(measured.exit_code, 0) << measured.err;
    std::istringstream fields(measured.out);
    int status = -1;
    std::size_t kib = 0;
    fields >> status >> stderr_bytes >> kib;
    EXPECT_EQ(status, 0) << measured.out;
    expect_json_report(e2e::read_file(out.path()), 2);
    return kib;
  };
  std::size_t quiet_bytes = 0;
  std::size_t flood_bytes = 0;
  const std::size_t quiet = peak("stdout-log", quiet_bytes);
  const std::size_t flooded = peak("stdout-flood", flood_bytes);
  EXPECT_GE(flood_bytes, FLOOD_SEEN);
  std::cout << "peak KiB without the flood: " << quiet << " (" << quiet_bytes
            << " bytes on standard error), with it: " << flooded << " (" << flood_bytes << " bytes)\n";
  EXPECT_LT(flooded, quiet + 8 * 1024) << "peak KiB without the flood: " << quiet << ", with it: " << flooded;
}

}  // namespace
}  // namespace report_stream
