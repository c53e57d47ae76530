#include "runner/report/junit_reporter.hpp"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "runner/report/format.hpp"
#include "runner/report/json_writer.hpp"
#include "runner/report/xml_writer.hpp"

namespace runner {
namespace {

IoError not_implemented() { return IoError(platform::ErrorKind::not_found, "not yet implemented!"); }

std::string seconds_text(Duration time) { return shortest_plain_decimal(duration_seconds(time)); }

// The failure type of a failed outcome: "timeout" past its time limit,
// "assert" otherwise.
std::string_view failure_type(const TestOutcome& outcome) {
  return std::holds_alternative<outcome::TimeLimitExceeded>(outcome) ? "timeout" : "assert";
}

const std::string* failure_message(const TestOutcome& outcome) {
  const auto* failed = std::get_if<outcome::FailedWithMessage>(&outcome);
  return failed != nullptr ? &failed->message : nullptr;
}

// The leaked processes of an attempt, one line each.
void leaks_element(XmlWriter& xml, const std::vector<LeakedProcess>& leaks) {
  if (leaks.empty()) return;
  std::string lines;
  for (const LeakedProcess& leak : leaks) lines += leak_line(leak);
  auto element = xml.element("system-err");
  xml.cdata(lines);
}

// One failed attempt of a retried test as build servers read it:
// flakyFailure (of a test that passed at last) or rerunFailure (a later
// attempt of one that failed every time), with its message, type, output
// and leaks.
void attempt_element(XmlWriter& xml, std::string_view name, const TestCompletion& attempt) {
  auto element = xml.element(name);
  if (const std::string* message = failure_message(attempt.outcome)) element.attribute("message", *message);
  element.attribute("type", failure_type(attempt.outcome));
  if (!attempt.output.empty()) {
    auto out = xml.element("system-out");
    xml.cdata(attempt.output);
  }
  leaks_element(xml, attempt.leaks);
}

}  // namespace

JunitReporter::JunitReporter(std::unique_ptr<OutputTerminal> out) : out_(std::move(out)) {}

IoResult JunitReporter::write_piece(std::string_view piece) { return out_->write_all(piece); }

// Listings in this format are printed by the pretty reporter.
IoResult JunitReporter::on_discovery_start() { return std::unexpected(not_implemented()); }

IoResult JunitReporter::on_test_discovered(const TestCase&, std::string_view) {
  return std::unexpected(not_implemented());
}

IoResult JunitReporter::on_discovery_finish(std::size_t, std::size_t, std::size_t) {
  return std::unexpected(not_implemented());
}

IoResult JunitReporter::on_run_start(std::size_t, std::optional<std::uint64_t>) {
  XmlWriter xml;
  xml.declaration();
  if (auto written = write_piece(xml.take()); !written) return written;
  return out_->flush();
}

IoResult JunitReporter::on_result(const TestCompletion& completion, const RunTally& tally) {
  // Ignored tests are counted in "skipped" only: nothing of theirs is kept.
  if (std::holds_alternative<outcome::Ignored>(completion.outcome)) return {};
  elements_.push_back(testcase_element(completion, tally.show_output));
  return {};
}

std::string JunitReporter::testcase_element(const TestCompletion& entry, bool show_output) {
  JunitNames names = junit_class_and_name(*entry.test);
  if (entry.instance != 0) names.name += "#" + std::to_string(entry.instance);
  XmlWriter xml;
  if (const auto* benchmarked = std::get_if<outcome::Benchmarked>(&entry.outcome)) {
    xml.element("testcase", XmlWriter::TagEnd::spaced)
        .attribute("classname", "benchmark::" + names.class_name)
        .attribute("name", names.name)
        .attribute("time", shortest_plain_decimal(benchmarked->summary.sum));
    return xml.take();
  }

  auto testcase = xml.element("testcase");
  testcase.attribute("classname", names.class_name)
      .attribute("name", names.name)
      .attribute("time", seconds_text(entry.exec_time.value_or(Duration::zero())));
  if (!entry.failed_attempts.empty()) {
    retried_elements(xml, entry, show_output);
    testcase.end();
    return xml.take();
  }
  auto system_out = [&] {
    if (entry.output.empty()) return;
    auto element = xml.element("system-out");
    xml.cdata(entry.output);
  };
  std::visit(
      [&](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, outcome::Passed>) {
          if (show_output) system_out();
        } else if constexpr (std::is_same_v<T, outcome::Failed>) {
          xml.element("failure").attribute("type", "assert");
          system_out();
        } else if constexpr (std::is_same_v<T, outcome::FailedWithMessage>) {
          xml.element("failure").attribute("message", o.message).attribute("type", "assert");
          system_out();
        } else if constexpr (std::is_same_v<T, outcome::TimeLimitExceeded>) {
          xml.element("failure").attribute("type", "timeout");
        } else {
          // Ignored tests are counted in "skipped" only; benchmarks are above.
          static_assert(std::is_same_v<T, outcome::Ignored> || std::is_same_v<T, outcome::Benchmarked>);
        }
      },
      entry.outcome);
  // The test's leaked processes, one line each, after what it printed.
  leaks_element(xml, entry.leaks);
  testcase.end();
  return xml.take();
}

void JunitReporter::retried_elements(XmlWriter& xml, const TestCompletion& entry, bool show_output) {
  if (is_flaky(entry)) {
    // Passed at last: one flakyFailure per failed attempt, then the passing
    // attempt's own output and leaks as for any passed test.
    for (const TestCompletion& attempt : entry.failed_attempts) attempt_element(xml, "flakyFailure", attempt);
    if (show_output && !entry.output.empty()) {
      auto out = xml.element("system-out");
      xml.cdata(entry.output);
    }
    leaks_element(xml, entry.leaks);
    return;
  }
  // Failed every time: the first attempt's failure with its output and
  // leaks in the testcase itself, one rerunFailure per later attempt.
  const TestCompletion& first = entry.failed_attempts.front();
  {
    auto failure = xml.element("failure");
    if (const std::string* message = failure_message(first.outcome)) failure.attribute("message", *message);
    failure.attribute("type", failure_type(first.outcome));
  }
  for (std::size_t i = 1; i < entry.failed_attempts.size(); ++i) {
    attempt_element(xml, "rerunFailure", entry.failed_attempts[i]);
  }
  attempt_element(xml, "rerunFailure", entry);
  if (!first.output.empty()) {
    auto out = xml.element("system-out");
    xml.cdata(first.output);
  }
  leaks_element(xml, first.leaks);
}

IoValue<bool> JunitReporter::on_run_finish(const RunTally& tally) {
  // Drained before writing: after a failed write the rest is dropped.
  const std::vector<std::string> elements = std::exchange(elements_, {});
  auto fail = [](const IoResult& r) { return IoValue<bool>(std::unexpected(r.error())); };

  // Written in pieces: the opening tags, one piece per test, then the end.
  XmlWriter xml;
  auto suites = xml.element("testsuites");
  suites.close_start_tag();
  if (auto written = write_piece(xml.take()); !written) return fail(written);
  auto suite = xml.element("testsuite", XmlWriter::TagEnd::spaced);
  suite.attribute("name", "test")
      .attribute("package", "test")
      .attribute("id", "0")
      .attribute("errors", "0")
      .attribute("failures", std::to_string(tally.failed))
      .attribute("tests", std::to_string(tally.total))
      .attribute("skipped", std::to_string(tally.ignored))
      .close_start_tag();
  if (auto written = write_piece(xml.take()); !written) return fail(written);

  for (const std::string& element : elements) {
    if (auto written = write_piece(element); !written) return fail(written);
  }

  xml.element("system-out").end();
  xml.element("system-err").end();
  suite.end();
  suites.end();
  xml.raw("\n");
  if (auto written = write_piece(xml.take()); !written) return fail(written);
  if (auto flushed = out_->flush(); !flushed) return fail(flushed);
  return tally.succeeded();
}

IoResult JunitReporter::on_merged_doctest_times(double total_seconds, double compile_seconds) {
  XmlWriter xml;
  xml.element("report")
      .attribute("total_time", shortest_plain_decimal(total_seconds))
      .attribute("compilation_time", shortest_plain_decimal(compile_seconds))
      .close_start_tag();
  xml.raw("\n");
  if (auto written = write_piece(xml.take()); !written) return written;
  return out_->flush();
}

}  // namespace runner
