// The measuring argument of a benchmark body. iter(closure) runs the closure
// in batches sized to take about a millisecond each, for a fixed time budget,
// and keeps one ns-per-iteration sample per batch. A benchmark run as a test
// calls the closure exactly once and measures nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "runner/core/bench_summary.hpp"
#include "runner/core/duration.hpp"

namespace runner {

// Keeps the optimiser from dropping a value or the work that produced it.
template <class T>
inline void black_box(T&& value) noexcept {
  asm volatile("" : : "r"(&value) : "memory");
}

// sum, min, max, mean and median of the samples; all zero when empty.
BenchSummary summarize(std::span<const double> samples);

class Bencher {
 public:
  enum class Mode { measure, single };
  using Clock = std::chrono::steady_clock;

  static constexpr Duration DEFAULT_BUDGET = std::chrono::milliseconds(500);

  explicit Bencher(Mode mode, Duration budget = DEFAULT_BUDGET) : mode_(mode), budget_(budget) {}

  template <class F>
  void iter(F&& body) {
    if (mode_ == Mode::single) {
      call_once(body);
      return;
    }
    measure([&](std::uint64_t iterations) {
      const auto start = Clock::now();
      for (std::uint64_t i = 0; i < iterations; ++i) call_once(body);
      return std::chrono::duration_cast<Duration>(Clock::now() - start);
    });
  }

  // Bytes processed per iteration, for the MB/s figure.
  void set_bytes(std::uint64_t bytes) noexcept { bytes_ = bytes; }

  // Nothing until iter() has measured.
  std::optional<BenchSummary> summary() const;
  // 0 when no bytes were set or nothing was measured.
  std::uint64_t mb_per_second() const;
  const std::vector<double>& samples() const noexcept { return samples_; }

 private:
  template <class F>
  static void call_once(F& body) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      body();
    } else {
      black_box(body());
    }
  }

  // Calibrates the batch size, then samples batches until the budget is spent.
  void measure(const std::function<Duration(std::uint64_t)>& run_batch);

  Mode mode_;
  Duration budget_;
  std::uint64_t bytes_ = 0;
  std::vector<double> samples_;
};

}  // namespace runner
