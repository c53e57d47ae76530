// Errors from errno: the codes, kinds and texts of POSIX.
#include "platform/error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace {

using platform::Error;
using platform::ErrorKind;

TEST(PlatformErrorPosix, OsErrorRendersMessageAndCode) {
  const Error error = Error::from_os(ENOENT);
  EXPECT_EQ(error.kind(), ErrorKind::not_found);
  EXPECT_EQ(error.os_code(), ENOENT);
  // The short text appends only the number, the detailed one also the kind; the wording is the
  // system's description of ENOENT.
  EXPECT_EQ(error.render(), "No such file or directory (os error 2)");
  EXPECT_EQ(error.detailed(), "No such file or directory (os error 2, kind: not found)");
}

// EACCES and EPERM share one kind, so the kind alone does not tell them apart; EIO is a code
// without a kind of its own and falls to other.
TEST(PlatformErrorPosix, ErrnoMapsToKind) {
  const struct {
    int code;
    ErrorKind kind;
  } cases[] = {
      {ENOENT, ErrorKind::not_found},
      {EACCES, ErrorKind::permission_denied},
      {EPERM, ErrorKind::permission_denied},
      {EEXIST, ErrorKind::already_exists},
      {EAGAIN, ErrorKind::would_block},
      {EINVAL, ErrorKind::invalid_input},
      {EINTR, ErrorKind::interrupted},
      {EPIPE, ErrorKind::broken_pipe},
      {ETIMEDOUT, ErrorKind::timed_out},
      {ENOSYS, ErrorKind::unsupported},
      {EIO, ErrorKind::other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Error::from_os(c.code).kind(), c.kind) << "errno " << c.code;
  }
}

TEST(PlatformErrorPosix, LastOsErrorReadsErrno) {
  // Set directly before the call, as a library call in between could overwrite errno.
  errno = EACCES;
  const Error error = Error::last_os_error();
  EXPECT_EQ(error.os_code(), EACCES);
  EXPECT_EQ(error.render(), "Permission denied (os error 13)");
}

}  // namespace
