#include "runner/select/suite_rows.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "runner/core/registry.hpp"

namespace runner {
namespace {

bool name_less(const TestCase& left, const TestCase& right) { return left.name.text < right.name.text; }

std::string place(const TestCase& row) {
  return row.source_path + ":" + std::to_string(row.start_line) + ":" + std::to_string(row.start_col);
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<const TestCase*>& rows) {
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) text += i + 1 == rows.size() ? " and " : ", ";
    text += place(*rows[i]);
  }
  return text;
}

}  // namespace

std::vector<TestCase> suite_rows(std::span<const TestCase> table, std::span<const TestCase> registered) {
  std::vector<TestCase> sorted(registered.begin(), registered.end());
  std::ranges::sort(sorted, registered_before);
  std::vector<TestCase> rows;
  rows.reserve(table.size() + sorted.size());
  // A merge that needs no sorted table: before each table row go the
  // registered rows whose names sort below it.
  auto next = sorted.begin();
  for (const TestCase& row : table) {
    for (; next != sorted.end() && name_less(*next, row); ++next) rows.push_back(std::move(*next));
    rows.push_back(row);
  }
  rows.insert(rows.end(), std::make_move_iterator(next), std::make_move_iterator(sorted.end()));
  return rows;
}

std::string duplicate_name_errors(std::span<const TestCase> rows) {
  // Rows in name order (registered tests, most tables) keep equal names side
  // by side: one pass over them settles the common case, with no copy.
  bool in_order = true;
  bool repeated = false;
  for (std::size_t i = 1; i < rows.size() && in_order && !repeated; ++i) {
    const int order = rows[i].name.text.compare(rows[i - 1].name.text);
    in_order = order >= 0;
    repeated = order == 0;
  }
  if (in_order && !repeated) return {};

  std::vector<const TestCase*> by_name;
  by_name.reserve(rows.size());
  for (const TestCase& row : rows) by_name.push_back(&row);
  const auto by_name_less = [](const TestCase* left, const TestCase* right) {
    return name_less(*left, *right);
  };
  // Suites usually come sorted already.
  if (!std::ranges::is_sorted(by_name, by_name_less)) std::ranges::stable_sort(by_name, by_name_less);

  std::string errors;
  for (auto first = by_name.begin(); first != by_name.end();) {
    const auto last = std::find_if(
        first, by_name.end(), [&](const TestCase* row) { return row->name.text != (*first)->name.text; });
    if (last - first > 1) {
      errors += "error: duplicate test name `" + (*first)->name.text + "`: declared at " +
                listed(std::vector<const TestCase*>(first, last)) + "\n";
    }
    first = last;
  }
  return errors;
}

}  // namespace runner
