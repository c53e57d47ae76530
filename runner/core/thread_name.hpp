// Who the calling thread is in a panic report: its name (declared with the
// other panic operations in panic.hpp) and the number shown beside it.
#pragma once

#include <cstdint>

namespace runner {

// The OS id of the calling thread; when the OS gives none, the runner's own
// number for the thread (1, 2, ... in order of first use).
std::uint64_t current_thread_report_id() noexcept;

}  // namespace runner
