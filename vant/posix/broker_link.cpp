/*
 * Sends the broker at most one message: both methods leave channel_ empty, so later calls do
 * nothing.
 */
#include "vant/broker_link.hpp"

#include <unistd.h>

namespace vant {

void BrokerLink::send_and_close(std::string_view message) noexcept {
  if (!channel_) return;
  [[maybe_unused]] auto written = ::write(static_cast<int>(*channel_), message.data(), message.size());
  close();
}

void BrokerLink::close() noexcept {
  if (channel_) ::close(static_cast<int>(*channel_));
  channel_.reset();
}

}  // namespace vant
