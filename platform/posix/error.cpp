// The POSIX side of errors: errno codes mapped to kinds, strerror_r text.
#include "platform/error.hpp"

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

ErrorKind kind_of_errno(int code) noexcept {
  switch (code) {
    case ENOENT:
    case ESRCH: return ErrorKind::not_found;
    case EACCES:
    case EPERM: return ErrorKind::permission_denied;
    case EEXIST: return ErrorKind::already_exists;
    case EAGAIN: return ErrorKind::would_block;
    case EINVAL: return ErrorKind::invalid_input;
    case EINTR: return ErrorKind::interrupted;
    case EPIPE: return ErrorKind::broken_pipe;
    case ETIMEDOUT: return ErrorKind::timed_out;
    case ENOSYS:
    case EOPNOTSUPP: return ErrorKind::unsupported;
    default: return ErrorKind::other;
  }
}

// The system's text for the code; strerror itself is not thread-safe.
std::string os_message(int code) {
  char buffer[256];
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : "Unknown error " + std::to_string(code);
}

}  // namespace

Error Error::from_os(int code) {
  Error error(kind_of_errno(code), os_message(code));
  error.os_code_ = code;
  return error;
}

Error Error::last_os_error() { return from_os(errno); }

}  // namespace platform
