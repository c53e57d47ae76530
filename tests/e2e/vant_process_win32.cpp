// brain_ended on Windows: a brain in its broker's kill-on-close job object
// is gone by the time the broker's end is seen, so one look suffices. The
// look is the bundled taskkill, which exits 128 for a pid that does not
// exist (and would end a brain that wrongly lived on).

#include "vant_harness.hpp"

namespace vant_e2e {

bool brain_ended(std::uint32_t pid) {
  const auto result = e2e::run({e2e::bin("taskkill"), {"/PID", std::to_string(pid), "/F"}, {}, 10'000ms});
  return result.exit_code == 128;
}

}  // namespace vant_e2e
