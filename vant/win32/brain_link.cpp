/*
 * Sends a brain's message to the broker through a pipe handle passed as a number.
 */
#include "vant/brain_link.hpp"

#include <windows.h>

#include <cstdint>

namespace vant {

// Takes over the handle and closes it, so a channel serves one call; an empty message just closes
// it.
void notify_broker(std::uint64_t channel, std::string_view message) noexcept {
  const HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(channel));
  DWORD written = 0;
  if (!message.empty()) ::WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
  ::CloseHandle(pipe);
}

}  // namespace vant
