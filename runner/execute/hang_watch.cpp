/*
 * Runs one thread that bounds how long watched tests may take. Tests enter a list under the mutex;
 * the thread passes over it, ends a test's processes at its limit and, HANG_GRACE later, sends a
 * failed completion in the worker's place. Worker and watch settle who reports through the atomic
 * finished flag.
 */
#include "runner/execute/hang_watch.hpp"

#include <algorithm>
#include <utility>

#include "runner/execute/leak_policy.hpp"

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

// How often the watch looks at its tests at most; a limit passes by at most
// this much before it is acted on.
constexpr std::chrono::milliseconds WATCH_POLL{50};

}  // namespace

std::string stopped_line(const KillAfter& limit) {
  return "test stopped after " + limit.text + "s (TESTRUN_KILL_AFTER): its processes were ended\n";
}

// thread_ is the last member declared, so the mutex, the lists and stopping_ exist before run()
// uses them.
HangWatch::HangWatch(KillAfter limit, SharedResultChannel channel)
    : limit_(std::move(limit)), channel_(std::move(channel)), thread_([this] { run(); }) {}

HangWatch::~HangWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

std::shared_ptr<TestWatch> HangWatch::watch(std::size_t id, const TestCase& test, std::uint32_t instance,
                                            std::uint32_t attempt) {
  auto watched = std::make_shared<TestWatch>();
  watched->id = id;
  watched->test = &test;
  watched->instance = instance;
  watched->attempt = attempt;
  watched->started = Clock::now();
  {
    std::lock_guard lock(mutex_);
    watched_.push_back(watched);
  }
  wake_.notify_one();
  return watched;
}

bool HangWatch::is_hung(std::size_t id) const {
  std::lock_guard lock(mutex_);
  return std::find(hung_.begin(), hung_.end(), id) != hung_.end();
}

void HangWatch::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    std::erase_if(watched_, [](const auto& watched) { return watched->finished.load(); });
    std::vector<std::shared_ptr<TestWatch>> to_stop;
    std::vector<std::shared_ptr<TestWatch>> to_fail;
    const auto now = Clock::now();
    for (const auto& watched : watched_) {
      if (now >= watched->started + limit_.limit && !watched->stopped.exchange(true))
        to_stop.push_back(watched);
      // With a 10 s limit the processes are ended at 10 s and the test counts as hung from 15 s.
      // The id is recorded before the send, so is_hung() already answers true when the completion
      // is received.
      if (now >= watched->started + limit_.limit + HANG_GRACE && !watched->finished.exchange(true)) {
        to_fail.push_back(watched);
        hung_.push_back(watched->id);
      }
    }
    // Ending processes can take up the grace time and must not hold up watch() or is_hung(); the
    // local lists share ownership of the entries meanwhile.
    lock.unlock();
    // Ended without the settling time: the test is still running, and its
    // processes are what it waits for.
    for (const auto& watched : to_stop) (void)watched->account.end_all(LEAK_GRACE);
    for (const auto& watched : to_fail) {
      TestCompletion hung{
          watched->id,  watched->test,        outcome::FailedWithMessage{"hung after " + limit_.text + "s"},
          std::nullopt, stopped_line(limit_), {}};
      hung.instance = watched->instance;
      hung.attempt = watched->attempt;
      channel_->send(std::move(hung));
    }
    lock.lock();
    // stopping_ may have been set while the lock was released, with its notification already gone.
    if (!stopping_) wake_.wait_for(lock, WATCH_POLL);
  }
}

}  // namespace runner
