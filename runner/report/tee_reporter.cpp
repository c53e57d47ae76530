/*
 * Passes each run event, with the same arguments, to two reporters in turn. Events that return
 * only success or an error share one helper, so a failure in the first reporter keeps that event
 * from the second. The end of the run is handled apart, because it yields a verdict as well as a
 * possible error.
 */
#include "runner/report/tee_reporter.hpp"

namespace runner {
namespace {

// Calls `event` on both reporters in order, stopping at the first error.
template <class Event>
IoResult both(Reporter& first, Reporter& second, Event event) {
  if (auto done = event(first); !done) return done;
  return event(second);
}

}  // namespace

IoResult TeeReporter::on_discovery_start() {
  return both(*first_, *second_, [](Reporter& r) { return r.on_discovery_start(); });
}

IoResult TeeReporter::on_test_discovered(const TestCase& test, std::string_view kind) {
  return both(*first_, *second_, [&](Reporter& r) { return r.on_test_discovered(test, kind); });
}

IoResult TeeReporter::on_discovery_finish(std::size_t tests, std::size_t benchmarks, std::size_t ignored) {
  return both(*first_, *second_,
              [&](Reporter& r) { return r.on_discovery_finish(tests, benchmarks, ignored); });
}

IoResult TeeReporter::on_run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
  return both(*first_, *second_, [&](Reporter& r) { return r.on_run_start(count, shuffle_seed); });
}

IoResult TeeReporter::on_test_start(const TestRun& test) {
  return both(*first_, *second_, [&](Reporter& r) { return r.on_test_start(test); });
}

IoResult TeeReporter::on_timeout(const TestRun& test) {
  return both(*first_, *second_, [&](Reporter& r) { return r.on_timeout(test); });
}

IoResult TeeReporter::on_result(const TestCompletion& completion, const RunTally& tally) {
  return both(*first_, *second_, [&](Reporter& r) { return r.on_result(completion, tally); });
}

IoResult TeeReporter::on_retry(const TestCompletion& attempt, std::uint32_t max_attempts) {
  return both(*first_, *second_, [&](Reporter& r) { return r.on_retry(attempt, max_attempts); });
}

IoValue<bool> TeeReporter::on_run_finish(const RunTally& tally) {
  auto verdict = first_->on_run_finish(tally);
  // Tests for an I/O error, not for the verdict: a value of false still goes on to the second
  // reporter, so a failed run is finished in both reports.
  if (!verdict) return verdict;
  // Only an error is taken from the second reporter. If the first says false and the second true,
  // the result is false.
  if (auto second = second_->on_run_finish(tally); !second) return second;
  return verdict;
}

IoResult TeeReporter::on_merged_doctest_times(double total_seconds, double compile_seconds) {
  return both(*first_, *second_,
              [&](Reporter& r) { return r.on_merged_doctest_times(total_seconds, compile_seconds); });
}

}  // namespace runner
