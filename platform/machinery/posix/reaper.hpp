// Internal to the POSIX backend: reaps children whose handles were released
// before they were waited for, so that no zombie is left behind.
#pragma once

#include <sys/types.h>

namespace platform::posix {

// Hands over a child that nobody will wait for. A background thread, started
// on first use, collects it once it has ended. Only pids handed over here are
// ever waited for, so other code's children are left alone.
void reap_in_background(pid_t pid) noexcept;

// A child subreaper (process accounting) inherits the orphans of its
// descendants as children of its own, which nobody else waits for. Reaps,
// now, every ended child that no Child owns: one that spawn() listed is
// never taken, so a Child::wait() always gets its own status.
void reap_adopted_orphans() noexcept;

// From now on the background thread also reaps adopted orphans, every poll.
void reap_adopted_orphans_in_background() noexcept;

}  // namespace platform::posix
