// Failures of the daemon's commands as values: the exit status the command
// ends with and the text of its one "vant: ..." line on standard error.
#pragma once

#include <expected>
#include <string>

#include "platform/error.hpp"

namespace vant {

// Exit statuses of every vant command.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILURE_RUNTIME = 1;  // e.g. the home is locked by another broker
inline constexpr int EXIT_USAGE = 2;            // bad command line, VANT_HOME or VANT_FAULT
inline constexpr int EXIT_NOT_RUNNING = 3;      // `vant daemon status`: no daemon answered

struct Failure {
  int status = EXIT_FAILURE_RUNTIME;
  std::string message;  // without the "vant: " prefix
};

template <class T>
using Outcome = std::expected<T, Failure>;

// "<what>: <the OS's text>", e.g. "cannot open X: No such file or directory
// (os error 2)", the OS's text rendered as everywhere in this system.
Failure os_failure(int status, std::string what, int code);
Failure os_failure(int status, std::string what, const platform::Error& error);

// Writes "vant: <message>\n" to standard error and returns the status.
int report(const Failure& failure);

}  // namespace vant
