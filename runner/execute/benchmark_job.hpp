// Measuring one benchmark on the calling thread: its body run under a
// measuring Bencher with the output captured, its summary as the outcome.
#pragma once

#include <cstddef>

#include "runner/core/test_case.hpp"
#include "runner/execute/launch.hpp"
#include "runner/execute/result_channel.hpp"

namespace runner {

// Measures a benchmark body on the calling thread and sends its completion.
void run_benchmark(std::size_t id, const TestCase& test, const JobSettings& settings,
                   const SharedResultChannel& sender);

}  // namespace runner
