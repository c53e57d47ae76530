// Internal to platform/: what the portable TempDir needs of the OS, one
// definition per backend.
#pragma once

#include <span>
#include <string>

#include "platform/error.hpp"

namespace platform::backend {

// Fills `bytes` from the system's random source (a weaker one when that is
// unavailable: the bytes only pick a name that is retried on collision).
void random_bytes(std::span<unsigned char> bytes) noexcept;

// Makes the directory, private to the user, and lists it for the clean-up of
// an interrupted or killed process in the same step, so that a clean-up finds
// it either not yet made or listed. False when the name is taken.
Result<bool> make_listed_directory(const std::string& path);

// Takes the directory off the clean-up list.
void unlist_directory(const std::string& path) noexcept;

// Removes the directory and everything in it, never following a link;
// errors are ignored.
void remove_tree(const std::string& path) noexcept;

// `dir` and `name` joined by the directory separator, `dir` ending in one or not.
std::string join_temp_path(const std::string& dir, const std::string& name);

}  // namespace platform::backend
