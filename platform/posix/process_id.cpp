/*
 * Supplies the caller's process id from getpid() as an unsigned 32-bit value.
 */
#include <unistd.h>

#include "platform/process.hpp"

namespace platform {

std::uint32_t current_process_id() noexcept { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace platform
