// The brain's end of the broker's notification channel, handed down as a
// number (a descriptor or a handle): owned from the start, closed once the
// brain has said it is up, or when the brain ends early.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vant {

class BrokerLink {
 public:
  explicit BrokerLink(std::uint64_t channel) noexcept : channel_(channel) {}
  BrokerLink(const BrokerLink&) = delete;
  BrokerLink& operator=(const BrokerLink&) = delete;
  ~BrokerLink() { close(); }

  // Writes `message` and closes the channel; errors are ignored (a broker
  // that is gone has nobody to tell).
  void send_and_close(std::string_view message) noexcept;
  void close() noexcept;

 private:
  std::optional<std::uint64_t> channel_;
};

}  // namespace vant
