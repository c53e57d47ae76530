// The runner's one unit of time: execution times of tests and benchmarks,
// run durations and time limits are all measured in it.
#pragma once

#include <chrono>

namespace runner {

// Execution times and run durations.
using Duration = std::chrono::nanoseconds;

}  // namespace runner
