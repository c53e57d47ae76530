// The terminal test on Windows: standard output as a pipe named like an
// MSYS pseudo-terminal counts as a terminal, another pipe does not.
#include "platform/console.hpp"

#include "platform/win32/windows.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

// Standard output set to a client handle of a named pipe for the test's
// duration; the previous one comes back after.
class StdoutOnPipe {
 public:
  explicit StdoutOnPipe(const std::wstring& name) : saved_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
    server_ = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                 0, nullptr);
    if (server_ == INVALID_HANDLE_VALUE) return;
    client_ = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (client_ != INVALID_HANDLE_VALUE) ::SetStdHandle(STD_OUTPUT_HANDLE, client_);
  }
  ~StdoutOnPipe() {
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved_);
    if (client_ != INVALID_HANDLE_VALUE) ::CloseHandle(client_);
    if (server_ != INVALID_HANDLE_VALUE) ::CloseHandle(server_);
  }
  StdoutOnPipe(const StdoutOnPipe&) = delete;
  StdoutOnPipe& operator=(const StdoutOnPipe&) = delete;
  bool ok() const { return client_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE saved_;
  HANDLE server_ = INVALID_HANDLE_VALUE;
  HANDLE client_ = INVALID_HANDLE_VALUE;
};

TEST(PlatformConsoleWin32, MsysPtyPipeIsATerminal) {
  const struct {
    const wchar_t* name;
    bool terminal;
  } cases[] = {
      {L"\\\\.\\pipe\\msys-1888ae32e00d56aa-pty0-to-master", true},
      {L"\\\\.\\pipe\\cygwin-e022582115c10879-pty4-from-master", true},
      {L"\\\\.\\pipe\\brain_split-not-a-pty", false},
  };
  for (const auto& c : cases) {
    const StdoutOnPipe pipe(c.name);
    ASSERT_TRUE(pipe.ok()) << ::GetLastError();
    const bool terminal = platform::stdout_is_terminal();
    const auto attributes = platform::console_attributes();
    EXPECT_EQ(terminal, c.terminal);
    EXPECT_EQ(attributes, std::nullopt);  // a pipe is no console
  }
}

TEST(PlatformConsoleWin32, WriteToAPipeWhoseReaderHasGoneIsABrokenPipe) {
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(::CreatePipe(&read, &write, nullptr, 0));
  ::CloseHandle(read);
  const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, write);
  const auto written = platform::write_stdout("lost");
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
  ::CloseHandle(write);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), platform::ErrorKind::broken_pipe) << written.error().render();
}

}  // namespace
