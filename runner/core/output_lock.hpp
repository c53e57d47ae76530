// The one process-wide lock around what the runner writes to the real
// standard output and error outside a capture: panic reports and stream
// writes that pass through. The uncatchable-panic guard takes it for good.
#pragma once

#include <mutex>

namespace runner {

// Recursive, so that the terminate guard can keep holding it while it writes
// its own report through the ordinary (locking) paths.
std::recursive_mutex& output_mutex() noexcept;

}  // namespace runner
