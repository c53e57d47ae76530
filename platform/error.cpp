// The portable side of errors: kind names and the two renderings.
#include "platform/error.hpp"

#include <string>

namespace platform {

// The views refer to string literals, so they stay valid for the whole run. With no default case,
// compilers can warn when a new kind lacks a name.
std::string_view kind_name(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::not_found: return "not found";
    case ErrorKind::permission_denied: return "permission denied";
    case ErrorKind::already_exists: return "already exists";
    case ErrorKind::would_block: return "would block";
    case ErrorKind::invalid_input: return "invalid input";
    case ErrorKind::invalid_data: return "invalid data";
    case ErrorKind::interrupted: return "interrupted";
    case ErrorKind::broken_pipe: return "broken pipe";
    case ErrorKind::unexpected_eof: return "unexpected end of file";
    case ErrorKind::write_zero: return "write zero";
    case ErrorKind::timed_out: return "timed out";
    case ErrorKind::unsupported: return "unsupported";
    case ErrorKind::other: return "other";
  }
  // Reached only by a value that matches no enumerator, such as one made by a cast.
  return "other";
}

// The test is for the presence of a code, not its value: a stored 0 still prints "(os error 0)".
std::string Error::render() const {
  if (!os_code_) return message_;
  return message_ + " (os error " + std::to_string(*os_code_) + ")";
}

std::string Error::detailed() const {
  // Copied into a string because operator+ does not join a std::string and a string_view before
  // C++26.
  const std::string kind(kind_name(kind_));
  if (!os_code_) return message_ + " (kind: " + kind + ")";
  return message_ + " (os error " + std::to_string(*os_code_) + ", kind: " + kind + ")";
}

}  // namespace platform
