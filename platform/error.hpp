// One error type for every platform and I/O failure: a kind, the OS code when
// the OS reported one, and a message. `render()` is the short text used after
// ": " in failure messages; `detailed()` names kind, code and message for the
// "error: ..." lines of the run driver.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class ErrorKind {
  not_found,
  permission_denied,
  already_exists,
  would_block,
  invalid_input,
  invalid_data,
  interrupted,
  broken_pipe,
  unexpected_eof,
  write_zero,
  timed_out,
  unsupported,
  other,
};

// Lower-case words, e.g. "not found", "permission denied".
std::string_view kind_name(ErrorKind kind) noexcept;

class Error {
 public:
  Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  // An error reported by the OS: kind derived from the code, message from the
  // system's own text for it (POSIX: strerror; Win32: FormatMessage).
  static Error from_os(int code);
  // from_os with the calling thread's last OS error (errno / GetLastError).
  static Error last_os_error();

  ErrorKind kind() const noexcept { return kind_; }
  std::optional<int> os_code() const noexcept { return os_code_; }
  const std::string& message() const noexcept { return message_; }

  // "No such file or directory (os error 2)" for OS errors, the bare message
  // otherwise.
  std::string render() const;
  // "No such file or directory (os error 2, kind: not found)" for OS errors,
  // "not yet implemented! (kind: not found)" otherwise.
  std::string detailed() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  ErrorKind kind_;
  std::optional<int> os_code_;
  std::string message_;
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace platform
