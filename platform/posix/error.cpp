#include "platform/error.hpp"

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

ErrorKind kind_of_errno(int code) noexcept {
  switch (code) {
    case ENOENT:
    case ESRCH:
      return ErrorKind::not_found;
    case EACCES:
    case EPERM:
      return ErrorKind::permission_denied;
    case EEXIST:
      return ErrorKind::already_exists;
    case EAGAIN:
      return ErrorKind::would_block;
    case EINVAL:
      return ErrorKind::invalid_input;
    case EINTR:
      return ErrorKind::interrupted;
    case EPIPE:
      return ErrorKind::broken_pipe;
    case ETIMEDOUT:
      return ErrorKind::timed_out;
    case ENOSYS:
    case EOPNOTSUPP:
      return ErrorKind::unsupported;
    default:
      return ErrorKind::other;
  }
}

// The system's text for the code; strerror itself is not thread-safe.
std::string os_message(int code) {
  char buffer[256];
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : "Unknown error " + std::to_string(code);
}

}  // namespace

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
  return "other";
}

Error Error::from_os(int code) {
  Error error(kind_of_errno(code), os_message(code));
  error.os_code_ = code;
  return error;
}

Error Error::last_os_error() { return from_os(errno); }

std::string Error::render() const {
  if (!os_code_) return message_;
  return message_ + " (os error " + std::to_string(*os_code_) + ")";
}

std::string Error::detailed() const {
  const std::string kind(kind_name(kind_));
  if (!os_code_) return message_ + " (kind: " + kind + ")";
  return message_ + " (os error " + std::to_string(*os_code_) + ", kind: " + kind + ")";
}

}  // namespace platform
