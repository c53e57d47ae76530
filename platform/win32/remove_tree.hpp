// Internal to the Win32 backend: removing a directory tree that other
// processes may still hold files of or change.
#pragma once

#include <string>

namespace platform::win32 {

// Removes `path` and everything below it, never entering a link or junction
// (the link itself is removed). Read-only files lose that attribute first; a
// file still held open for a moment by a process that is ending (sharing
// violation, delete pending) is retried briefly. Whatever cannot be removed
// stays; nothing is reported.
void remove_tree(const std::string& path) noexcept;

}  // namespace platform::win32
