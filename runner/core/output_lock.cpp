#include "runner/core/output_lock.hpp"

namespace runner {

std::recursive_mutex& output_mutex() noexcept {
  // Never destroyed: static destructors and exit-time stream flushes may
  // still print after every other static is gone.
  static auto* const mutex = new std::recursive_mutex;
  return *mutex;
}

}  // namespace runner
