// Terminfo file search.
#include "runner/term/terminfo_search.hpp"

#include "platform/env.hpp"
#include "platform/file.hpp"
#include "runner/term/terminfo_reader.hpp"

namespace runner {
namespace {

// Turns a terminal name into a parsed description: the name is vetted, a directory list is built
// from the supplied environment, and the first existing candidate path is read and parsed. The
// first hit is final, so a file there that cannot be read or parsed ends the load with an error
// text instead of moving on to later directories.
const char* const DEFAULT_DIRECTORY = "/usr/share/terminfo";
const char* const NOT_FOUND = "terminfo file not found";

// Terminal names are short words; anything else would only be a way to make
// the search open files of someone else's choosing.
constexpr std::size_t MAX_TERM_LENGTH = 255;

// Compiled files are small (the 16-bit format cannot exceed 64 KiB of
// standard data); the cap only keeps a hostile file from being read whole.
constexpr std::size_t MAX_FILE_SIZE = 1u << 20;

bool is_plain_name(std::string_view term) {
  return !term.empty() && term.size() <= MAX_TERM_LENGTH && term.find('/') == std::string_view::npos &&
         term.find('\\') == std::string_view::npos && term.find('\0') == std::string_view::npos &&
         term.find("..") == std::string_view::npos;
}

std::string hex_of(unsigned char c) {
  const char* digits = "0123456789abcdef";
  std::string text;
  // No leading zero is written: 10 gives "a", while 'x' (120) gives 120 / 16 = 7 and 120 % 16 = 8,
  // so "78".
  if (c >= 16) text += digits[c / 16];
  text += digits[c % 16];
  return text;
}

}  // namespace

TerminfoEnvironment TerminfoEnvironment::from_process() {
  return {platform::env_raw("TERMINFO"), platform::env_text("TERMINFO_DIRS"), platform::home_dir()};
}

std::vector<std::string> terminfo_directories(const TerminfoEnvironment& environment) {
  std::vector<std::string> directories;
  if (environment.terminfo) directories.push_back(*environment.terminfo);
  if (environment.terminfo_dirs) {
    std::string_view list = *environment.terminfo_dirs;
    std::size_t start = 0;
    while (true) {
      std::size_t colon = list.find(':', start);
      // On the last piece colon is npos, and the huge count makes substr take the rest. "/a::/b"
      // yields /a, the default directory, /b; an empty list yields just the default.
      std::string_view piece = list.substr(start, colon - start);
      directories.emplace_back(piece.empty() ? std::string_view(DEFAULT_DIRECTORY) : piece);
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
    // A set TERMINFO_DIRS replaces the home and fixed directories below, whereas TERMINFO only
    // goes ahead of them.
    return directories;
  }
  if (environment.home) directories.push_back(*environment.home + "/.terminfo");
  for (const char* directory :
       {"/etc/terminfo", "/lib/terminfo", DEFAULT_DIRECTORY, "/boot/system/data/terminfo"}) {
    directories.emplace_back(directory);
  }
  return directories;
}

std::expected<std::string, std::string> find_terminfo_file(std::string_view term,
                                                           const TerminfoEnvironment& environment) {
  if (!is_plain_name(term)) return std::unexpected(NOT_FOUND);
  // The name check has ruled out an empty term, so front() is valid. Unsigned keeps bytes above
  // 127 from becoming negative digit indexes in hex_of.
  auto first = static_cast<unsigned char>(term.front());
  for (const std::string& directory : terminfo_directories(environment)) {
    if (!platform::is_directory(directory)) continue;
    // For "xterm", x/xterm is tried before 78/xterm, and both before the next directory.
    for (const std::string& letter : {std::string(1, static_cast<char>(first)), hex_of(first)}) {
      std::string path = directory + "/" + letter + "/" + std::string(term);
      if (platform::path_exists(path)) return path;
    }
  }
  return std::unexpected(NOT_FOUND);
}

std::expected<TerminalDescription, std::string> load_terminal_description(
    std::string_view term, const TerminfoEnvironment& environment) {
  auto path = find_terminfo_file(term, environment);
  if (!path) return std::unexpected(path.error());
  auto bytes = platform::read_file(*path, MAX_FILE_SIZE);
  if (!bytes) return std::unexpected(bytes.error().render());
  return parse_terminfo(*bytes);
}

}  // namespace runner
