#include "runner/core/registry.hpp"

#include <algorithm>
#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

namespace runner {
namespace {

// Rows are registered into chunks of a fixed size and moved once into one
// vector of the exact size when they are first asked for. A single growing
// vector would move every row again at each doubling and touch twice the
// memory it ends with: with 100,000 rows that is most of a listing's time.
constexpr std::size_t CHUNK_ROWS = 1024;

struct Registry {
  std::vector<std::vector<TestCase>> chunks;  // registered, not yet asked for
  std::vector<TestCase> rows;                 // everything asked for so far
};

// Function-local, so it exists before the first registration of any file,
// whatever order the files' statics are initialised in.
Registry& registry() {
  static Registry state;
  return state;
}

// The rows, with the chunks moved in (each chunk freed once it is empty).
std::vector<TestCase>& gathered_rows() {
  Registry& state = registry();
  if (state.chunks.empty()) return state.rows;
  std::size_t count = state.rows.size();
  for (const auto& chunk : state.chunks) count += chunk.size();
  state.rows.reserve(count);
  for (auto& chunk : state.chunks) {
    std::ranges::move(chunk, std::back_inserter(state.rows));
    std::vector<TestCase>().swap(chunk);
  }
  state.chunks.clear();
  return state.rows;
}

}  // namespace

bool register_test(TestCase test) {
  auto& chunks = registry().chunks;
  if (chunks.empty() || chunks.back().size() == CHUNK_ROWS) {
    chunks.emplace_back().reserve(CHUNK_ROWS);
  }
  chunks.back().push_back(std::move(test));
  return true;
}

std::span<const TestCase> registered_tests() { return gathered_rows(); }

std::span<const TestCase> registered_tests_by_name() {
  std::vector<TestCase>& rows = gathered_rows();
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
