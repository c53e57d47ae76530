#include "platform/report_output.hpp"

#include "platform/win32/windows.hpp"
#include "platform/win32/write_all.hpp"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>

namespace platform {
namespace {

// Set once, before the run's threads exist; read by every report write.
std::atomic<HANDLE> report_handle{nullptr};

bool usable(HANDLE handle) noexcept { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

Result<HANDLE> duplicate(HANDLE handle, bool inheritable) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0,
                         inheritable ? TRUE : FALSE, DUPLICATE_SAME_ACCESS)) {
    return std::unexpected(Error::last_os_error());
  }
  return copy;
}

}  // namespace

Result<void> reserve_stdout_for_report() {
  if (report_handle.load() != nullptr) return {};
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (!usable(out) || !usable(err)) {
    return std::unexpected(Error(ErrorKind::not_found, "the process has no standard output or error"));
  }
  std::fflush(stdout);
  // Not inheritable: no child holds the report's stream.
  auto kept = duplicate(out, false);
  if (!kept) return std::unexpected(kept.error());
  // Inheritable: children started with inherited streams are given the
  // standard handle, and get standard error as their output.
  auto redirected = duplicate(err, true);
  if (!redirected) {
    ::CloseHandle(*kept);
    return std::unexpected(redirected.error());
  }
  // The C runtime's descriptor 1 (printf and the C++ streams beneath it)
  // follows: it gets its own copy of standard error. Where the runtime has
  // no descriptor 2 only the standard handle moves.
  if (::_dup2(::_fileno(stderr), ::_fileno(stdout)) == 0) {
    ::_setmode(::_fileno(stdout), _O_BINARY);
  }
  ::SetStdHandle(STD_OUTPUT_HANDLE, *redirected);
  report_handle.store(*kept);
  return {};
}

Result<void> write_report(std::string_view bytes) {
  const HANDLE kept = report_handle.load();
  return win32::write_stream_handle(kept != nullptr ? kept : ::GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}

}  // namespace platform
