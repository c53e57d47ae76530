// Internal to platform/: what the portable program search needs of the OS
// (path syntax, the executable check), one definition per backend.
#pragma once

#include <string>
#include <vector>

namespace platform::backend {

// The separator between the entries of PATH (POSIX ':', Windows ';').
char path_list_separator() noexcept;
// Whether a program name names a path (has a directory separator) rather
// than a name to search for.
bool names_a_path(const std::string& name) noexcept;
// The file names a bare program name stands for, in order (Windows adds
// ".exe" to a name without an extension).
std::vector<std::string> program_file_names(const std::string& name);
// `dir` and `name` joined by the directory separator.
std::string join_path(const std::string& dir, const std::string& name);
// The directory part of an absolute path, or empty when it has none.
std::string directory_of(const std::string& path);
// A regular file the calling process may execute.
bool is_executable_file(const std::string& path);
// The search path when PATH is unset.
std::string default_search_path();
// The system's own folders, searched after the executable's directory and
// before PATH (Windows: the system folder, then the Windows folder, as the
// system's own search does; POSIX: none).
std::vector<std::string> system_directories();

}  // namespace platform::backend
