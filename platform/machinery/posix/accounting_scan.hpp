// Internal to the POSIX backend: finding and ending the processes that carry
// an accounting marker, shared by the accounts (process_accounting.cpp), the
// interrupt clean-up (interrupt.cpp) and the sentinel (sentinel.cpp), which
// runs it after the runner has gone.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string_view>
#include <vector>

namespace platform::posix {

// Whether a marker variable's value (markers separated by spaces: a runner
// started by another runner's test passes the outer one on) holds `marker`
// (`whole_run`: a marker that starts with it).
bool marker_matches(std::string_view value, std::string_view marker, bool whole_run) noexcept;

// The running (not ended) processes that carry the marker, this one excluded.
std::vector<pid_t> find_marked_pids(std::string_view marker, bool whole_run);

// SIGTERM to each of them and to any that appears meanwhile, SIGKILL to
// what is left after `grace`; returns once none is left or the kill has had
// its settling time. `first_found` (if given) gets what was found at first.
void end_marked(std::string_view marker, bool whole_run, std::chrono::milliseconds grace,
                std::vector<pid_t>* first_found);

// The children of this process that have ended and wait to be reaped.
std::vector<pid_t> ended_children();

}  // namespace platform::posix
