/*
 * Asks the system for the calling process's own id.
 */
#include "platform/process.hpp"

#include "platform/win32/windows.hpp"

namespace platform {

std::uint32_t current_process_id() noexcept { return ::GetCurrentProcessId(); }

}  // namespace platform
