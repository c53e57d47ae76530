// The brain's end of the broker's notification channel, handed down as a
// number (a descriptor or a handle): one message, then it is closed.
#pragma once

#include <cstdint>
#include <string_view>

namespace vant {

// Writes `message` to the channel and closes it; errors are ignored (a
// broker that is gone has nobody to tell).
void notify_broker(std::uint64_t channel, std::string_view message) noexcept;

}  // namespace vant
