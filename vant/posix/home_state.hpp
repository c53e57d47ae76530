// The POSIX side of Home: the opened home directory, through which every
// file of the daemon is reached (openat and friends), its identity, and the
// broker's lock.
#pragma once

#include <sys/types.h>

#include "platform/posix/fd.hpp"
#include "vant/home_dir.hpp"

namespace vant {

using platform::posix::UniqueFd;

struct Home::State {
  UniqueFd dir;
  UniqueFd lock;  // daemon.lock, flock'ed, once lock_home succeeded
  dev_t device = 0;
  ino_t inode = 0;
};

// The home's directory descriptor.
inline int home_fd(const Home& home) noexcept { return home.state().dir.get(); }

}  // namespace vant
