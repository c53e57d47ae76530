// POSIX backend: reaping a child that a registry may list, in the order the
// registry needs (see platform/internal/child_registry.hpp).
#pragma once

#include <sys/types.h>

#include "platform/internal/child_registry.hpp"

namespace platform::posix {

// waitpid() of a child, under the registry's lock when there is a registry;
// the pid is forgotten just before it is reaped (from then on it may be
// reused, and no list may name it), and listed again when it was not reaped
// after all but is still ours. Must not block: pass WNOHANG, or call it only
// once the child is known to have ended.
pid_t reap_child(pid_t pid, int* raw_status, int options, internal::ChildRegistry* registry) noexcept;

}  // namespace platform::posix
