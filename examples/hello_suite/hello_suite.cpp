// hello_suite: a small suite written against the runner's public header
// alone: a table of tests (passing, expecting a panic, ignored) and a
// benchmark, handed to the run driver.
#include <cstdint>
#include <numeric>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "runner/runner.hpp"

namespace {

using runner::BodyResult;
using runner::TestCase;

// A row whose source span is the line that declares it.
TestCase row(std::string name, runner::TestBody body,
             std::source_location where = std::source_location::current()) {
  TestCase test;
  test.end_col = where.column() + name.size();
  test.name = runner::TestName{std::move(name), runner::NameAlignment::none};
  test.source_path = where.file_name();
  test.start_line = where.line();
  test.start_col = where.column();
  test.end_line = where.line();
  test.origin = runner::TestOrigin::integration;
  test.body = std::move(body);
  return test;
}

std::string greet(const std::string& who) { return "hello, " + who; }

BodyResult greets_by_name() {
  runner::check(greet("world") == "hello, world", "greet(\"world\") must say hello to the world");
  return std::nullopt;
}

BodyResult sums_to_triangle_number() {
  std::vector<int> values(100);
  std::iota(values.begin(), values.end(), 1);
  runner::check(std::accumulate(values.begin(), values.end(), 0) == 5050, "1 + ... + 100 must be 5050");
  return std::nullopt;
}

BodyResult refuses_empty_name() {
  const std::string who;
  if (who.empty()) runner::panic("no name to greet");
  return std::nullopt;
}

BodyResult sums_a_vector(runner::Bencher& bencher) {
  std::vector<std::uint64_t> values(1024);
  std::iota(values.begin(), values.end(), 1);
  bencher.iter([&] { return std::accumulate(values.begin(), values.end(), std::uint64_t{0}); });
  return std::nullopt;
}

}  // namespace

int main() {
  TestCase empty_name = row("greeting::refuses_empty_name", &refuses_empty_name);
  empty_name.panic_expectation = runner::PanicExpectation::yes_with_message("no name");
  TestCase network = row("greeting::over_the_network", &greets_by_name);
  network.ignore = true;
  network.ignore_message = "needs a network";
  // The runner lists and runs a table in its own order: keep it sorted.
  const std::vector<TestCase> table{
      row("bench::sums_a_vector", &sums_a_vector),
      row("greeting::greets_by_name", &greets_by_name),
      network,
      empty_name,
      row("maths::sums_to_triangle_number", &sums_to_triangle_number),
  };
  runner::run_driver(table);
  return 0;
}
