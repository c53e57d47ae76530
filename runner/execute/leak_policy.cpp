/*
 * Ends what a test left running, then judges the test on it; finish_test calls end_leaks before
 * judge_leaks because the second reads the list the first returns.
 */
#include "runner/execute/leak_policy.hpp"

#include <string>
#include <utility>

namespace runner {

std::vector<LeakedProcess> end_leaks(platform::ProcessAccount& account) {
  std::vector<LeakedProcess> leaks;
  for (auto& process : account.end_all(LEAK_GRACE, LEAK_SETTLE)) {
    leaks.push_back(LeakedProcess{process.pid, std::move(process.program), std::move(process.command_line)});
  }
  return leaks;
}

TestOutcome judge_leaks(TestOutcome outcome, const std::vector<LeakedProcess>& leaks, LeakPolicy policy) {
  // A test that failed for its own reason keeps that outcome, so a leak message does not replace
  // the first cause.
  if (policy != LeakPolicy::fail || leaks.empty() || !std::holds_alternative<outcome::Passed>(outcome)) {
    return outcome;
  }
  std::string message = leaks.size() == 1 ? "leaked process " : "leaked processes ";
  for (std::size_t i = 0; i < leaks.size(); ++i) {
    if (i != 0) message += ", ";
    message += leaked_process_text(leaks[i]);
  }
  return outcome::FailedWithMessage{std::move(message)};
}

}  // namespace runner
