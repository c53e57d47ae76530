// The rows a suite lists and runs: its table with the registered tests merged
// in by name, and the check that no two rows share a name.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "runner/core/test_case.hpp"

namespace runner {

// The registered rows sorted by name (bytes; ties by source location, so the
// result never depends on registration order), merged into the table by
// name. The table's rows keep their order among themselves and come before a
// registered row of the same name.
std::vector<TestCase> suite_rows(std::span<const TestCase> table, std::span<const TestCase> registered);

// One "error: " line per name that more than one row uses, naming every
// place it is declared ("path:line:col", in row order); empty when the names
// are unique. Lines come in name order.
std::string duplicate_name_errors(std::span<const TestCase> rows);

}  // namespace runner
