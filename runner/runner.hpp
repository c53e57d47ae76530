// The test runner's public header: the test record, panics and checks, the
// Bencher a benchmark body measures with, and the run driver that a test
// executable's main() hands its table to.
#pragma once

#include <span>

#include "runner/core/bencher.hpp"
#include "runner/core/panic.hpp"
#include "runner/core/test_case.hpp"

namespace runner {

// Reads the process arguments, then lists or runs the table. Returns normally
// when the process should exit with status 0; otherwise ends the process
// itself with status 101.
void run_driver(std::span<const TestCase> table);

}  // namespace runner
