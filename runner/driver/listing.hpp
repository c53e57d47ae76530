// --list: prints the selected rows through the reporter of the format and
// writes the optional log file.
#pragma once

#include <span>

#include "runner/core/io.hpp"
#include "runner/core/test_case.hpp"
#include "runner/options/run_options.hpp"

namespace runner {

IoResult list_tests(const RunOptions& options, std::span<const TestCase> rows);

}  // namespace runner
