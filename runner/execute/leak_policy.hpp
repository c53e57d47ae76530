// What happens to the processes a test leaves running: after a short settling
// time they are ended (politely, then by force) and named, and under
// TESTRUN_LEAKS=fail a test that passed but leaked fails.
#pragma once

#include <chrono>
#include <vector>

#include "platform/machinery/process_accounting.hpp"
#include "runner/events/events.hpp"
#include "runner/options/run_options.hpp"

namespace runner {

// How long a test's processes get to end on their own after the test (its
// daemons' children, which die with them, take a moment); what still runs
// then is a leak.
inline constexpr std::chrono::milliseconds LEAK_SETTLE{1000};
// How long a leaked process gets to end after the polite request before it
// is ended by force.
inline constexpr std::chrono::milliseconds LEAK_GRACE{2000};

// Ends the processes of a test's account that are still running (the test,
// its fixture's clean-up included, is over) and names them.
std::vector<LeakedProcess> end_leaks(platform::ProcessAccount& account);

// The outcome once the test's leaks are known: under LeakPolicy::fail a test
// that passed but leaked fails, with a message naming the processes; every
// other outcome stays as it is.
TestOutcome judge_leaks(TestOutcome outcome, const std::vector<LeakedProcess>& leaks, LeakPolicy policy);

}  // namespace runner
