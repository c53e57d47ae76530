// The run phase of the driver: the reporter of the format, the tally, the
// optional log file, the execution of the tests with every event dispatched,
// the run's duration, the tally's invariant and the final verdict.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "runner/core/io.hpp"
#include "runner/core/test_case.hpp"
#include "runner/events/reporter.hpp"
#include "runner/execute/execute.hpp"
#include "runner/options/run_options.hpp"
#include "runner/term/output_terminal.hpp"

namespace runner {

// The byte length of the longest benchmark name among the entries; 0 when
// there is none (only benchmark names are ever padded).
std::size_t benchmark_name_width(std::span<const TestCase> entries);

// The reporter of the run's format, writing to `out`. `thread_count` decides
// whether results may arrive from several tests at once.
std::unique_ptr<Reporter> create_reporter(const RunOptions& options, std::unique_ptr<OutputTerminal> out,
                                          std::span<const TestCase> entries, std::size_t thread_count);

// Runs the entries with the report on standard output; returns the success
// flag of on_run_finish, or the first I/O error (creating the log file,
// writing the report or a log line).
IoValue<bool> run_tests_with_report(const RunOptions& options, std::span<const TestCase> entries);

// The same with the output and execution settings supplied (tests).
IoValue<bool> run_tests_with_report(const RunOptions& options, std::span<const TestCase> entries,
                                    std::unique_ptr<OutputTerminal> out, const ExecuteSettings& settings);

}  // namespace runner
