// Files only Windows has: a named pipe and the NUL device are no regular
// files and are refused without blocking.
#include "platform/file.hpp"

#include "platform/win32/windows.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PlatformFileWin32, RefusesANamedPipeAndADevice) {
  const HANDLE pipe = ::CreateNamedPipeW(L"\\\\.\\pipe\\brain_split_platform_file_test", PIPE_ACCESS_DUPLEX,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << ::GetLastError();
  auto from_pipe = platform::read_file("\\\\.\\pipe\\brain_split_platform_file_test");
  ::CloseHandle(pipe);
  ASSERT_FALSE(from_pipe);
  EXPECT_EQ(from_pipe.error().kind(), platform::ErrorKind::invalid_input) << from_pipe.error().render();

  auto from_device = platform::read_file("NUL");
  ASSERT_FALSE(from_device);
  EXPECT_EQ(from_device.error().kind(), platform::ErrorKind::invalid_input) << from_device.error().render();
}

}  // namespace
