// brain_ended on POSIX: /proc shows the process gone or a zombie.

#include "vant_harness.hpp"

namespace vant_e2e {

bool brain_ended(std::uint32_t pid) {
  return eventually([&] { return !alive(pid); });
}

}  // namespace vant_e2e
