// Whether a process still runs, as the unit tests that start real children
// check it: on POSIX listed in /proc and not a zombie; on Windows a process
// object that can be opened and has not yet ended. A process id of the other
// system's numbering must never be looked up (under Wine, /proc holds Linux
// processes, not Windows ones).
#pragma once

#include <cstdint>

namespace process_probe {

bool alive(std::uint32_t pid);

}  // namespace process_probe
