/*
 * Writes text to the process's standard streams on a best-effort basis: without a usable stream
 * the text is dropped, and a failed write is ignored.
 */
#include "vant/std_streams.hpp"

#include "platform/win32/windows.hpp"
#include "platform/win32/write_all.hpp"

namespace vant {
namespace {

void write_to(DWORD which, std::string_view text) noexcept {
  const HANDLE stream = ::GetStdHandle(which);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;
  (void)platform::win32::write_all_handle(stream, text);
}

}  // namespace

void write_stdout(std::string_view text) noexcept { write_to(STD_OUTPUT_HANDLE, text); }
void write_stderr(std::string_view text) noexcept { write_to(STD_ERROR_HANDLE, text); }

}  // namespace vant
