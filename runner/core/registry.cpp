#include "runner/core/registry.hpp"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace runner {
namespace {

// Function-local, so it exists before the first registration of any file,
// whatever order the files' statics are initialised in.
std::vector<TestCase>& registry() {
  static std::vector<TestCase> rows;
  return rows;
}

}  // namespace

bool register_test(TestCase test) {
  registry().push_back(std::move(test));
  return true;
}

std::span<const TestCase> registered_tests() noexcept { return registry(); }

std::span<const TestCase> registered_tests_by_name() {
  std::vector<TestCase>& rows = registry();
  // Registration in name order is common (generated tests, one file).
  if (!std::ranges::is_sorted(rows, registered_before)) std::ranges::sort(rows, registered_before);
  return rows;
}

bool registered_before(const TestCase& left, const TestCase& right) noexcept {
  return std::tie(left.name.text, left.source_path, left.start_line, left.start_col) <
         std::tie(right.name.text, right.source_path, right.start_line, right.start_col);
}

namespace detail {

TestCase declared_row(std::string_view name, std::size_t macro_length, std::size_t literal_length,
                      TestBody body, RowAttributes attributes, std::source_location where) {
  TestCase row;
  row.name = TestName{std::string(name), NameAlignment::none};
  row.ignore = attributes.ignore;
  row.ignore_message = std::move(attributes.ignore_message);
  row.source_path = where.file_name();
  row.start_line = where.line();
  // Past the macro's name, its "(" and the opening quote.
  row.start_col = where.column() + macro_length + 2;
  row.end_line = where.line();
  // The literal without its two quotes: the name as written.
  row.end_col = row.start_col + (literal_length >= 2 ? literal_length - 2 : 0);
  row.panic_expectation = std::move(attributes.panic_expectation);
  row.origin = TestOrigin::integration;
  row.body = std::move(body);
  return row;
}

}  // namespace detail
}  // namespace runner
