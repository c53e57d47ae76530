// Process-wide signal dispositions the runner relies on.
#include <csignal>

#include "platform/console.hpp"

namespace platform {

void ignore_broken_pipe_signal() noexcept { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
