/*
 * Counts short-lived runs in a row and turns that count into a restart delay.
 */
#include "vant/backoff.hpp"

#include <algorithm>

namespace vant {

Clock::duration respawn_delay(int fast_deaths) noexcept {
  if (fast_deaths < FAST_DEATHS_BEFORE_BACKOFF) return Clock::duration::zero();
  // The cap keeps the shift within int; 5 fast deaths give 2 doublings, so 400 ms.
  const int doublings = std::min(fast_deaths - FAST_DEATHS_BEFORE_BACKOFF, 16);
  const auto delay = BACKOFF_FIRST * (1 << doublings);
  return std::min<Clock::duration>(delay, BACKOFF_MAX);
}

int next_fast_deaths(int fast_deaths, Clock::time_point started, Clock::time_point ended) noexcept {
  return ended - started < FAST_DEATH ? fast_deaths + 1 : 0;
}

}  // namespace vant
