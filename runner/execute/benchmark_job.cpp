/*
 * Runs one benchmark body on the calling thread and sends exactly one completion for it. The
 * payload the body leaves is judged first, and only a pass is then replaced by the figures the
 * Bencher gathered.
 */
#include "runner/execute/benchmark_job.hpp"

#include <optional>
#include <utility>

#include "runner/core/bencher.hpp"
#include "runner/execute/classify.hpp"
#include "runner/execute/test_body.hpp"

namespace runner {

void run_benchmark(std::size_t id, const TestCase& test, const JobSettings& settings,
                   const SharedResultChannel& sender) {
  CaptureBuffer buffer;
  Bencher bencher(Bencher::Mode::measure);
  std::optional<PanicPayload> payload;
  {
    // The inner block ends this scope before the buffer is read for the completion.
    TestThreadScope scope(test.name.text, settings.capture ? &buffer : nullptr, false);
    const auto& body = test.body;
    payload = run_body(test, [&]() -> BodyResult {
      if (const auto* fn = std::get_if<BenchFn>(&body)) return (*fn)(bencher);
      return std::get<DynBenchFn>(body)(bencher);
    });
  }
  // Without limits or a time, the payload and the panic expectation alone decide.
  TestOutcome outcome = classify_outcome(test, payload, std::nullopt, false, std::nullopt);
  if (std::holds_alternative<outcome::Passed>(outcome)) {
    // A benchmark that never called iter() measured nothing: an empty summary.
    outcome = outcome::Benchmarked{bencher.summary().value_or(BenchSummary{}), bencher.mb_per_second()};
  }
  sender->send(TestCompletion{id, &test, std::move(outcome), std::nullopt, buffer.contents(), {}});
}

}  // namespace runner
