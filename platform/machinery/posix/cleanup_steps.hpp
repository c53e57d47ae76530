// Internal to the POSIX backend: the steps shared by the two clean-ups, the
// one a process runs itself (interrupt.cpp) and the one the sentinel runs for
// a process that was killed outright (sentinel.cpp).
#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>

namespace platform::posix {

inline constexpr std::chrono::milliseconds CLEANUP_POLL{10};
// After the forced kill: time for the killed processes to be gone before
// their directories are removed.
inline constexpr std::chrono::milliseconds KILL_SETTLE{500};

// Polls `done` every CLEANUP_POLL until it holds or `limit` has passed;
// returns whether it holds.
bool wait_until(std::chrono::milliseconds limit, const std::function<bool()>& done);

// Removes each directory with its contents, a few attempts each: a process
// that is dying meanwhile may still write into one. Errors are ignored.
void remove_temp_dirs(std::span<const std::string> dirs) noexcept;

}  // namespace platform::posix
