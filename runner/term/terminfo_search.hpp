// Finding and loading the compiled terminfo description of a terminal name:
// the directory list from TERMINFO / TERMINFO_DIRS / the usual places, and the
// letter or hex sub-directory inside each.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/term/terminal_description.hpp"

namespace runner {

// The environment the search depends on, read once so tests can supply it.
struct TerminfoEnvironment {
  std::optional<std::string> terminfo;       // TERMINFO
  std::optional<std::string> terminfo_dirs;  // TERMINFO_DIRS, when valid text
  std::optional<std::string> home;           // the user's home directory

  static TerminfoEnvironment from_process();
};

// Directories to search, in order (not checked for existence).
std::vector<std::string> terminfo_directories(const TerminfoEnvironment& environment);

// The description file of `term`, or "terminfo file not found". A name that
// could leave the searched directories (a "/", "..", NUL, or an unreasonable
// length) finds nothing.
std::expected<std::string, std::string> find_terminfo_file(std::string_view term,
                                                           const TerminfoEnvironment& environment);

// find_terminfo_file, read the file and parse it.
std::expected<TerminalDescription, std::string> load_terminal_description(
    std::string_view term, const TerminfoEnvironment& environment);

}  // namespace runner
