// The bound on a test's run time (TESTRUN_KILL_AFTER): a test still running
// when its limit has passed has its processes ended, so a fixture blocked on
// one of them returns and the test fails through its own path; a test that
// has still not ended HANG_GRACE later (its body blocks on something that is
// no process) is reported failed, "hung after SECS", in its worker's place,
// and the run stops without waiting for that worker.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/machinery/process_accounting.hpp"
#include "runner/core/test_case.hpp"
#include "runner/execute/result_channel.hpp"
#include "runner/options/run_options.hpp"

namespace runner {

// How long a test gets after its processes were ended before it counts as
// hung.
inline constexpr std::chrono::milliseconds HANG_GRACE{5000};

// One watched test, shared by its worker and the watch: its process account
// and how its end went.
struct TestWatch {
  std::size_t id = 0;
  const TestCase* test = nullptr;  // in the run list
  std::uint32_t instance = 0;      // its stress instance, or 0
  std::uint32_t attempt = 1;
  platform::ProcessAccount account;
  std::chrono::steady_clock::time_point started;
  // Its processes were ended at the limit.
  std::atomic<bool> stopped{false};
  // Its completion is claimed, by its worker or by the watch (once hung):
  // whoever sets it first sends the one completion of the test.
  std::atomic<bool> finished{false};
};

// The line a stopped test's captured output ends with.
std::string stopped_line(const KillAfter& limit);

// Owns the watching thread; stops and joins it when destroyed.
class HangWatch {
 public:
  HangWatch(KillAfter limit, SharedResultChannel channel);
  ~HangWatch();
  HangWatch(const HangWatch&) = delete;
  HangWatch& operator=(const HangWatch&) = delete;

  // Starts watching a test that starts now; `test` is in the run list.
  std::shared_ptr<TestWatch> watch(std::size_t id, const TestCase& test, std::uint32_t instance = 0,
                                   std::uint32_t attempt = 1);
  // Whether the test's completion came from the watch (its worker still
  // runs and must not be waited for).
  bool is_hung(std::size_t id) const;

 private:
  void run();

  KillAfter limit_;
  SharedResultChannel channel_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<TestWatch>> watched_;
  std::vector<std::size_t> hung_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace runner
