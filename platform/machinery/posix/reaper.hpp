// Internal to the POSIX backend: reaps children whose handles were released
// before they were waited for, so that no zombie is left behind.
#pragma once

#include <sys/types.h>

namespace platform::posix {

// Hands over a child that nobody will wait for. A background thread, started
// on first use, collects it once it has ended. Only pids handed over here are
// ever waited for, so other code's children are left alone.
void reap_in_background(pid_t pid) noexcept;

}  // namespace platform::posix
