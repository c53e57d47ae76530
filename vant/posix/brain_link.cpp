/*
 * Writes one message to the broker's channel and closes it, ignoring a failed write.
 */
#include "vant/brain_link.hpp"

#include <unistd.h>

namespace vant {

void notify_broker(std::uint64_t channel, std::string_view message) noexcept {
  const int fd = static_cast<int>(channel);
  [[maybe_unused]] auto written = ::write(fd, message.data(), message.size());
  ::close(fd);
}

}  // namespace vant
