// The crash-loop back-off shared by the supervisor's brains and its standby:
// a process that dies young is replaced at once a few times, then only after
// a delay that doubles with every further young death.
#pragma once

#include <chrono>

namespace vant {

using Clock = std::chrono::steady_clock;

// A brain that lives shorter than this counts as a fast death.
inline constexpr auto FAST_DEATH = std::chrono::milliseconds(100);
// Fast deaths in a row that are still replaced at once.
inline constexpr int FAST_DEATHS_BEFORE_BACKOFF = 3;
inline constexpr auto BACKOFF_FIRST = std::chrono::milliseconds(100);
inline constexpr auto BACKOFF_MAX = std::chrono::milliseconds(1600);

// The delay before the next brain after `fast_deaths` fast deaths in a row.
Clock::duration respawn_delay(int fast_deaths) noexcept;

// The fast-death count after a process that started at `started` ended at
// `ended`: one more when it died young, else zero.
int next_fast_deaths(int fast_deaths, Clock::time_point started, Clock::time_point ended) noexcept;

}  // namespace vant
