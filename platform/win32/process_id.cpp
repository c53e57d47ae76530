#include "platform/process.hpp"

#include <windows.h>

namespace platform {

std::uint32_t current_process_id() noexcept { return ::GetCurrentProcessId(); }

}  // namespace platform
