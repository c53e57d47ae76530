/*
 * Supplies the default time source, a stateless object that passes its calls on to the clock and
 * the channel.
 */
#include "runner/execute/pool_time.hpp"

namespace runner {
namespace {

class SteadyPoolTime final : public PoolTime {
 public:
  Clock::time_point now() override { return Clock::now(); }
  std::optional<TestCompletion> receive_until(ResultChannel& channel, Clock::time_point deadline) override {
    return channel.receive_until(deadline);
  }
};

}  // namespace

PoolTime& steady_pool_time() {
  // Built on the first call and shared by later ones, so ExecuteSettings can hold its address.
  static SteadyPoolTime time;
  return time;
}

}  // namespace runner
