// Environment variables and process-wide facts (arguments, home directory).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The raw value, or nothing when the variable is unset.
std::optional<std::string> env_raw(const std::string& name);
// The value when it is set and valid UTF-8; nothing otherwise. Every runner
// setting is read through this: a value that is not valid text counts as unset.
std::optional<std::string> env_text(const std::string& name);

// For tests and for the process's own set-up; not thread-safe against
// concurrent reads of the environment.
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

// The process's arguments as text, the program name first (Linux:
// /proc/self/cmdline; Windows: the command line split by the OS rules).
std::vector<std::string> process_arguments();

// The user's home directory by the platform's usual rule, when known.
std::optional<std::string> home_dir();

}  // namespace platform
