// Internal to the POSIX backend: removing a directory tree that other
// processes may still be changing.
#pragma once

#include <string>

namespace platform::posix {

// Removes `path` and everything below it, never following a symlink. An
// entry that vanishes meanwhile counts as removed; a directory that gains
// entries meanwhile is emptied again, a bounded number of times. Whatever
// cannot be removed stays; nothing is reported.
void remove_tree(const std::string& path) noexcept;

}  // namespace platform::posix
