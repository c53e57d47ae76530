/*
 * Writes one message to a handle kept as an optional integer, then closes it.
 */
#include "vant/broker_link.hpp"

#include "platform/win32/windows.hpp"

namespace vant {
namespace {

HANDLE as_handle(std::uint64_t channel) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(channel));
}

}  // namespace

void BrokerLink::send_and_close(std::string_view message) noexcept {
  if (!channel_) return;
  DWORD written = 0;
  ::WriteFile(as_handle(*channel_), message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
  close();
}

void BrokerLink::close() noexcept {
  if (channel_) ::CloseHandle(as_handle(*channel_));
  // Emptied so that a later call cannot close a handle value Windows has reused.
  channel_.reset();
}

}  // namespace vant
