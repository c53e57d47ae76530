/*
 * Turns the argument list into Options in one pass from left to right, stopping at the first error
 * and returning its message. Option names are compared in lower case without their prefix, while
 * messages quote the argument as typed. Repeating /F or /T is harmless, but a second /PID is an
 * error.
 */
#include "tools/taskkill/taskkill_args.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace taskkill {
namespace {

std::string lower(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
  // char can hold.
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::expected<Pid, std::string> parse_pid(const std::string& text) {
  Pid pid = 0;
  // A number too large for Pid is reported through ec, so 4294967296 is refused and does not wrap
  // to 0.
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // Digits only: from_chars would also accept a leading '-'.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || ec != std::errc() ||
      ptr != text.data() + text.size()) {
    return std::unexpected("Invalid process id '" + text + "'.");
  }
  return pid;
}

}  // namespace

std::expected<Options, std::string> parse_args(const std::vector<std::string>& args) {
  Options options;
  bool have_pid = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) {
      return std::unexpected("Invalid argument/option - '" + arg + "'.");
    }
    const std::string name = lower(arg.substr(1));
    if (name == "pid") {
      if (have_pid) return std::unexpected(std::string("Option '/PID' given more than once."));
      if (i + 1 == args.size()) return std::unexpected(std::string("Missing value for option '/PID'."));
      // Advancing i here consumes the value, so the loop does not read it as an option.
      auto pid = parse_pid(args[++i]);
      if (!pid) return std::unexpected(pid.error());
      options.pid = *pid;
      have_pid = true;
    } else if (name == "f") {
      options.force = true;
    } else if (name == "t") {
      options.tree = true;
    } else if (name == "?") {
      options.help = true;
    } else {
      return std::unexpected("Invalid argument/option - '" + arg + "'.");
    }
  }
  // Checked after the loop because options come in any order; /? alone needs no pid.
  if (!have_pid && !options.help) return std::unexpected(std::string("Missing option '/PID'."));
  return options;
}

}  // namespace taskkill
