/*
 * Collects durations and answers quantiles from one of two stores: a plain list at first, counted
 * buckets once the limit is passed. The switch happens inside add, and the emptied list is what
 * sends quantile to the buckets. The smallest and largest values are tracked apart from both
 * stores and bound the bucketed answers.
 */
#include "runner/events/distribution.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

namespace runner {
namespace {

constexpr unsigned SUB_BITS = 6;  // 64 buckets per power of two

// Values below 64 ns have a bucket each; above, a bucket covers 1/64 of its
// power of two.
std::uint32_t bucket_of(std::uint64_t ns) {
  if (ns < (1u << SUB_BITS)) return static_cast<std::uint32_t>(ns);
  const unsigned exponent = static_cast<unsigned>(std::bit_width(ns)) - 1;  // >= SUB_BITS
  // For 1000 the exponent is 9: 1000 >> 3 is 125, its low six bits are 61, and the bucket is 4 *
  // 64 + 61 = 317.
  const std::uint64_t mantissa = (ns >> (exponent - SUB_BITS)) & ((1u << SUB_BITS) - 1);
  return static_cast<std::uint32_t>(((exponent - SUB_BITS + 1) << SUB_BITS) + mantissa);
}

// The middle of a bucket's range.
std::uint64_t bucket_value(std::uint32_t bucket) {
  if (bucket < (1u << SUB_BITS)) return bucket;
  const unsigned exponent = (bucket >> SUB_BITS) + SUB_BITS - 1;
  const std::uint64_t mantissa = bucket & ((1u << SUB_BITS) - 1);
  const std::uint64_t low = (std::uint64_t{1} << exponent) + (mantissa << (exponent - SUB_BITS));
  // Bucket 317 starts at 1000 and is 8 wide, so its middle is 1004.
  return low + ((std::uint64_t{1} << (exponent - SUB_BITS)) >> 1);
}

}  // namespace

void Distribution::add(Duration value) {
  const auto bucket = [](Duration of) {
    return bucket_of(static_cast<std::uint64_t>(std::max<Duration::rep>(of.count(), 0)));
  };
  if (count_ < EXACT_LIMIT) {
    exact_.push_back(value);
  } else {
    if (!exact_.empty()) {
      for (const Duration kept : exact_) ++buckets_[bucket(kept)];
      exact_ = {};
    }
    ++buckets_[bucket(value)];
  }
  if (count_ == 0 || value < min_) min_ = value;
  if (count_ == 0 || value > max_) max_ = value;
  ++count_;
}

Duration Distribution::quantile(double q) const {
  if (count_ == 0) return Duration::zero();
  // A q of 0.5 over 5 values gives rank 3; the minimum of 1 keeps rank - 1 from wrapping below
  // zero.
  const auto rank =
      std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(count_))));
  if (!exact_.empty()) {
    std::vector<Duration> sorted = exact_;
    const auto nth = sorted.begin() + static_cast<std::ptrdiff_t>(rank - 1);
    std::nth_element(sorted.begin(), nth, sorted.end());
    return *nth;
  }
  std::uint64_t seen = 0;
  // The map iterates in key order and bucket numbers grow with the duration, so the running sum
  // counts values from the shortest up.
  for (const auto& [bucket, in_bucket] : buckets_) {
    seen += in_bucket;
    if (seen >= rank) {
      const Duration value(static_cast<Duration::rep>(bucket_value(bucket)));
      // If every value was 1000, the middle 1004 is brought back to 1000.
      return std::clamp(value, min_, max_);
    }
  }
  return max_;
}

}  // namespace runner
