// Running a test in a child copy of the executable, for builds whose panics
// end the process: the parent side (start the child, collect its output,
// judge its exit status) and the child side that runs the one named test.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "runner/core/test_case.hpp"
#include "runner/execute/launch.hpp"
#include "runner/execute/result_channel.hpp"

namespace runner {

inline constexpr const char* CHILD_TEST_VAR = "TESTRUN_CHILD_TEST";
inline constexpr const char* CHILD_BENCH_VAR = "TESTRUN_CHILD_BENCH";
// The child's exit status for a test that passed.
inline constexpr int CHILD_PASS_STATUS = 50;
inline constexpr int CHILD_FAIL_STATUS = 101;

// The path the process was started with (its first argument).
std::string child_program_path();

// Starts `program` with CHILD_TEST_VAR naming the test (and CHILD_BENCH_VAR
// "1" when benchmarks run), waits for it and sends the completion. The
// child and what it starts are in `watch`'s account when there is a watch.
void run_in_child(std::size_t id, const TestCase& test, const std::string& program,
                  const JobSettings& settings, bool run_benchmarks, const SharedResultChannel& sender,
                  std::shared_ptr<TestWatch> watch = nullptr);

// The child side: when CHILD_TEST_VAR is set, runs that test of `table` on
// the calling thread without capture and returns the exit status to end the
// process with (CHILD_PASS_STATUS when it passed); nothing otherwise.
std::optional<int> run_child_side(std::span<const TestCase> table);

}  // namespace runner
