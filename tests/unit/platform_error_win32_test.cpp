// Errors from GetLastError: Windows codes, their kinds and the system's text.
#include "platform/error.hpp"

#include "platform/win32/windows.hpp"

#include <gtest/gtest.h>

namespace {

using platform::Error;
using platform::ErrorKind;

TEST(PlatformErrorWin32, OsErrorRendersTheSystemTextAndCode) {
  const Error error = Error::from_os(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(error.kind(), ErrorKind::not_found);
  EXPECT_EQ(error.os_code(), 2);
  // The system's own words (they differ between Windows and Wine), without
  // the line break FormatMessageW ends them with.
  ASSERT_FALSE(error.message().empty());
  EXPECT_EQ(error.message().find_first_of("\r\n"), std::string::npos) << error.message();
  EXPECT_NE(error.message().back(), ' ');
  EXPECT_EQ(error.render(), error.message() + " (os error 2)");
  EXPECT_EQ(error.detailed(), error.message() + " (os error 2, kind: not found)");
}

TEST(PlatformErrorWin32, CodeMapsToKind) {
  const struct {
    DWORD code;
    ErrorKind kind;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, ErrorKind::not_found},
      {ERROR_PATH_NOT_FOUND, ErrorKind::not_found},
      {ERROR_ACCESS_DENIED, ErrorKind::permission_denied},
      {ERROR_ALREADY_EXISTS, ErrorKind::already_exists},
      {ERROR_FILE_EXISTS, ErrorKind::already_exists},
      {ERROR_MAX_THRDS_REACHED, ErrorKind::would_block},
      {ERROR_INVALID_PARAMETER, ErrorKind::invalid_input},
      {ERROR_BROKEN_PIPE, ErrorKind::broken_pipe},
      {ERROR_NO_DATA, ErrorKind::broken_pipe},
      // A write to a pipe whose reading end is gone, as Wine reports it.
      {ERROR_PIPE_NOT_CONNECTED, ErrorKind::broken_pipe},
      {WAIT_TIMEOUT, ErrorKind::timed_out},
      {ERROR_CALL_NOT_IMPLEMENTED, ErrorKind::unsupported},
      {ERROR_GEN_FAILURE, ErrorKind::other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Error::from_os(static_cast<int>(c.code)).kind(), c.kind) << "code " << c.code;
  }
}

TEST(PlatformErrorWin32, LastOsErrorReadsGetLastError) {
  ::SetLastError(ERROR_ACCESS_DENIED);
  const Error error = Error::last_os_error();
  EXPECT_EQ(error.os_code(), 5);
  EXPECT_EQ(error.kind(), ErrorKind::permission_denied);
  EXPECT_TRUE(error.render().ends_with(" (os error 5)")) << error.render();
}

}  // namespace
