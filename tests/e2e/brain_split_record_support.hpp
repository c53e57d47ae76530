// Reading the fixture's record out of a failed brain_split run, in the pretty
// and the JSON report: the captured output of a test must be the record, at
// most a line about the daemon's exit, then the panic report as the runner
// writes it. Record lines come back with their times, counts and ids masked,
// so that a row can state them as plain text.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/e2e_support.hpp"

namespace record_e2e {

// The captured output of `test` in a pretty report: from its header to the
// next header or the list of failures.
inline std::string pretty_captured(const std::string& out, const std::string& test) {
  const std::string header = "\n---- " + test + " stdout ----\n";
  const auto start = out.find(header);
  if (start == std::string::npos) return "";
  const auto body = start + header.size();
  const auto end = std::min(out.find("\n---- ", body), out.find("\nfailures:\n", body));
  return out.substr(body, end == std::string::npos ? std::string::npos : end - body);
}

// The captured output of `test` in a JSON report: the "stdout" of its
// "failed" event. Every line must be JSON.
inline std::string json_captured(const std::string& out, const std::string& test) {
  std::string captured;
  std::size_t from = 0;
  for (std::size_t end = out.find('\n'); end != std::string::npos; end = out.find('\n', from)) {
    const auto line = nlohmann::json::parse(out.substr(from, end - from), nullptr, false);
    from = end + 1;
    EXPECT_FALSE(line.is_discarded()) << out;
    if (line.is_discarded() || line.value("type", "") != "test" || line.value("name", "") != test) continue;
    if (line.value("event", "") == "failed") captured = line.value("stdout", "");
  }
  return captured;
}

struct Captured {
  std::vector<std::string> record;  // masked lines, without their indent
  std::string after_record;         // the rest: exit line, panic report
};

// Masks one record line (without its time): "+S.MMMs" times become "+T",
// fold counts "N", and
// each process id (after "pid " or "/PID ") "P1", "P2", ... in the order the
// record first names them; the home and the daemon's path become HOME and
// VANT, "taskkill.exe" "taskkill", and what taskkill said when it failed,
// "...".
inline std::string mask_line(std::string line, std::map<std::string, std::string>& pids) {
  static const std::regex time(R"(\+\d+\.\d{3}s)");
  static const std::regex count(R"(\(\d+ times, until)");
  static const std::regex home(R"(^home .*$)");
  static const std::regex started(R"(^started .* daemon run: )");
  static const std::regex said(R"(, said ".*$)");
  static const std::regex pid(R"((pid |/PID )(\d+))");
  line = std::regex_replace(line, time, "+T");
  line = std::regex_replace(line, count, "(N times, until");
  line = std::regex_replace(line, home, "home HOME");
  line = std::regex_replace(line, started, "started VANT daemon run: ");
  // The tool as the record names it: "taskkill.exe" on Windows.
  if (line.starts_with("taskkill.exe ")) line.erase(std::string_view("taskkill").size(), 4);
  if (line.starts_with("taskkill ")) line = std::regex_replace(line, said, ", said \"...\"");
  std::string masked;
  auto from = line.cbegin();
  for (std::sregex_iterator it(line.begin(), line.end(), pid), end; it != end; ++it) {
    const std::string number = (*it)[2];
    if (!pids.contains(number)) pids[number] = "P" + std::to_string(pids.size() + 1);
    masked.append(from, (*it)[2].first);
    masked += pids[number];
    from = (*it)[2].second;
  }
  masked.append(from, line.cend());
  return masked;
}

inline const std::string RECORD_HEADING = "fixture record (time since the scenario started):\n";

// Splits a test's captured output into its masked record and the rest; the
// output must start with the record.
inline Captured split_captured(const std::string& captured) {
  Captured out;
  EXPECT_TRUE(captured.starts_with(RECORD_HEADING)) << captured;
  if (!captured.starts_with(RECORD_HEADING)) return out;
  std::map<std::string, std::string> pids;
  std::size_t at = RECORD_HEADING.size();
  while (captured.compare(at, 2, "  ") == 0) {
    const auto end = captured.find('\n', at);
    std::string line = captured.substr(at, end - at);
    // Without the indent and the time: "    +0.152s  breadcrumb ...".
    const auto text = line.find("s  ");
    line.erase(0, text == std::string::npos ? 0 : text + 3);
    out.record.push_back(mask_line(line, pids));
    at = end + 1;
  }
  out.after_record = captured.substr(at);
  return out;
}

// `expected` appears in `record` in this order, other lines allowed between.
inline void expect_in_order(const std::vector<std::string>& record,
                            const std::vector<std::string>& expected) {
  auto from = record.begin();
  for (const auto& line : expected) {
    const auto found = std::find(from, record.end(), line);
    ASSERT_NE(found, record.end()) << "missing in order: " << line << "\nrecord:\n"
                                   << testing::PrintToString(record);
    from = found + 1;
  }
}

// After the record: at most the line about the daemon's exit, then the
// panic report of `test` with `message`, as the runner writes it (the
// backtrace note only after the first report of the run).
inline void expect_panic_report_after(const std::string& rest, const std::string& test,
                                      const std::string& message) {
  const std::regex report(
      "^(vant daemon run [^\\n]*\\n)?\\nthread '" + test +
      "' \\(\\d+\\) panicked at suite/brain_split\\.cpp:\\d+:\\d+:\\n([^\\n]*)\\n(note: [^\\n]*\\n)?\\n?$");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(rest, match, report)) << rest;
  EXPECT_EQ(match[2], message);
}

}  // namespace record_e2e
