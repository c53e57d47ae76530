// The distribution of many durations in a small, bounded amount of memory:
// up to EXACT_LIMIT values are kept as they are and every figure is exact;
// past that they go into log-linear buckets (64 per power of two), the
// smallest and the largest stay exact and quantiles are within 1/64 (1.6%)
// of the value. A stress run of a million instances keeps a few hundred
// buckets per test, not a million values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "runner/core/duration.hpp"

namespace runner {

class Distribution {
 public:
  static constexpr std::size_t EXACT_LIMIT = 4096;

  void add(Duration value);

  std::uint64_t count() const noexcept { return count_; }
  Duration min() const noexcept { return min_; }
  Duration max() const noexcept { return max_; }
  // The value at rank ceil(q * count) (q in (0, 1]), within its bucket's
  // precision and never outside [min, max]; zero when nothing was added.
  Duration quantile(double q) const;

 private:
  std::vector<Duration> exact_;                     // while count_ <= EXACT_LIMIT
  std::map<std::uint32_t, std::uint64_t> buckets_;  // bucket -> values in it, past it
  std::uint64_t count_ = 0;
  Duration min_{};
  Duration max_{};
};

}  // namespace runner
