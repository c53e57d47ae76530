// What a measured benchmark reports: its per-iteration times.
#pragma once

namespace runner {

// Per-iteration times of a benchmark, in nanoseconds.
struct BenchSummary {
  double sum = 0;
  double min = 0;
  double max = 0;
  double mean = 0;
  double median = 0;
  friend bool operator==(const BenchSummary&, const BenchSummary&) = default;
};

}  // namespace runner
