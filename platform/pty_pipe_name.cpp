/*
 * Matches the name from left to right: a helper that succeeds cuts what it matched off the front
 * of the view, and one that fails leaves the view as it was.
 */
#include "platform/pty_pipe_name.hpp"

namespace platform {
namespace {

bool take_prefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Removes one or more characters that satisfy `accepts`; false when none.
bool take_run(std::string_view& text, bool (*accepts)(char)) {
  std::size_t n = 0;
  while (n < text.size() && accepts(text[n])) ++n;
  text.remove_prefix(n);
  return n > 0;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_msys_pty_pipe_name(std::string_view name) noexcept {
  if (!take_prefix(name, "\\")) return false;
  if (!take_prefix(name, "msys-") && !take_prefix(name, "cygwin-")) return false;
  if (!take_run(name, is_hex) || !take_prefix(name, "-pty") || !take_run(name, is_digit)) return false;
  // What is left must equal an ending exactly: "\msys-1f-pty0-to-master" arrives here as
  // "-to-master", and trailing text fails.
  return name == "-to-master" || name == "-from-master";
}

}  // namespace platform
