/*
 * Times a benchmark body in batches and reduces the samples to summary figures. Calibration fixes
 * the batch size first, then every later batch adds one time per iteration, from which the summary
 * and throughput are computed on demand.
 */
#include "runner/core/bencher.hpp"

#include <algorithm>
#include <numeric>

namespace runner {
namespace {

constexpr Duration TARGET_BATCH = std::chrono::milliseconds(1);
constexpr std::size_t MIN_SAMPLES = 5;
constexpr std::size_t MAX_SAMPLES = 1000;

}  // namespace

BenchSummary summarize(std::span<const double> samples) {
  if (samples.empty()) return {};
  std::vector<double> sorted(samples.begin(), samples.end());
  std::sort(sorted.begin(), sorted.end());
  BenchSummary summary;
  summary.sum = std::accumulate(sorted.begin(), sorted.end(), 0.0);
  summary.min = sorted.front();
  summary.max = sorted.back();
  summary.mean = summary.sum / static_cast<double>(sorted.size());
  const std::size_t mid = sorted.size() / 2;
  // With four samples mid is 2, so the median averages sorted[1] and sorted[2].
  summary.median = sorted.size() % 2 == 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  return summary;
}

void Bencher::measure(const std::function<Duration(std::uint64_t)>& run_batch) {
  samples_.clear();
  const auto started = Clock::now();
  // Double the batch until one batch takes long enough for the clock to
  // resolve it well; slow bodies keep a batch of one.
  std::uint64_t iterations = 1;
  Duration elapsed = run_batch(iterations);
  // A 300 ns body stops at 4096 iterations (about 1.2 ms). The cap ends the doubling for a body
  // that takes no measurable time.
  while (elapsed < TARGET_BATCH && iterations < (std::uint64_t{1} << 40)) {
    iterations *= 2;
    elapsed = run_batch(iterations);
  }
  // The last calibration batch already has the final size, so it counts as the first sample.
  samples_.push_back(static_cast<double>(elapsed.count()) / static_cast<double>(iterations));
  // The minimum count wins over the budget, which also includes calibration time.
  while (samples_.size() < MAX_SAMPLES &&
         (samples_.size() < MIN_SAMPLES || Clock::now() - started < budget_)) {
    elapsed = run_batch(iterations);
    samples_.push_back(static_cast<double>(elapsed.count()) / static_cast<double>(iterations));
  }
}

std::optional<BenchSummary> Bencher::summary() const {
  if (samples_.empty()) return std::nullopt;
  return summarize(samples_);
}

std::uint64_t Bencher::mb_per_second() const {
  if (bytes_ == 0 || samples_.empty()) return 0;
  // The floor of 1 ns avoids dividing by zero.
  const double median = std::max(summarize(samples_).median, 1.0);
  // Bytes per nanosecond times 1000 is MB/s: 4096 bytes in 2048 ns give 2000.
  return static_cast<std::uint64_t>(static_cast<double>(bytes_) * 1000.0 / median);
}

}  // namespace runner
