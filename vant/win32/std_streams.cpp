#include "vant/std_streams.hpp"

#include <windows.h>

namespace vant {
namespace {

void write_all(DWORD which, std::string_view text) noexcept {
  const HANDLE stream = ::GetStdHandle(which);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

// A missing standard handle is no slot another handle could take: nothing to do.
bool fill_closed_std_streams() noexcept { return true; }

void write_stdout(std::string_view text) noexcept { write_all(STD_OUTPUT_HANDLE, text); }
void write_stderr(std::string_view text) noexcept { write_all(STD_ERROR_HANDLE, text); }

}  // namespace vant
