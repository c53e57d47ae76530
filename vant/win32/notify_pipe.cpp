/*
 * Builds a local pipe with an overlapped read end and keeps one read pending on it. When that read
 * finishes, the event is signalled, and take() collects the bytes and starts the next read. While
 * a read is pending the system writes to buffer_ and overlapped_, so the object lives on the heap
 * and its destructor waits for the read to end.
 */
#include "vant/win32/notify_pipe.hpp"

namespace vant {

Outcome<std::unique_ptr<NotifyPipe>> NotifyPipe::create() {
  auto pipe = std::unique_ptr<NotifyPipe>(new NotifyPipe);
  static LONG counter = 0;
  // Process id and counter keep names apart within and between processes: process 412 starts with
  // vant-notify-412-1.
  const std::wstring name = L"\\\\.\\pipe\\vant-notify-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(::InterlockedIncrement(&counter));
  pipe->read_.reset(::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 4096, 0, nullptr));
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (pipe->read_.valid()) {
    pipe->write_.reset(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  pipe->event_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!pipe->read_.valid() || !pipe->write_.valid() || !pipe->event_.valid() || !pipe->start_read()) {
    return std::unexpected(
        os_failure(EXIT_FAILURE_RUNTIME, "cannot create a pipe", static_cast<int>(::GetLastError())));
  }
  return pipe;
}

NotifyPipe::~NotifyPipe() {
  if (!read_.valid()) return;
  ::CancelIo(read_.get());
  DWORD ignored = 0;
  ::GetOverlappedResult(read_.get(), &overlapped_, &ignored, TRUE);
}

std::string NotifyPipe::take() {
  DWORD length = 0;
  if (!::GetOverlappedResult(read_.get(), &overlapped_, &length, FALSE) &&
      ::GetLastError() == ERROR_IO_INCOMPLETE) {
    return {};
  }
  // Copied out before start_read() lets the next read overwrite buffer_.
  std::string bytes(buffer_, length);
  start_read();
  return bytes;
}

bool NotifyPipe::start_read() {
  overlapped_ = OVERLAPPED{};
  overlapped_.hEvent = event_.get();
  ::ResetEvent(event_.get());
  // A read that completes at once signals the event too, so take() handles both cases alike.
  if (::ReadFile(read_.get(), buffer_, sizeof buffer_, nullptr, &overlapped_)) return true;
  return ::GetLastError() == ERROR_IO_PENDING;
}

}  // namespace vant
