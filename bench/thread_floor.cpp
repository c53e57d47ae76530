// The floor under a thread-per-test runner: create a thread, hand a small
// result back to the main thread through a mutex and condition variable, and
// join the thread; 10,000 times or as often as asked. "concurrent" keeps up
// to N threads in flight (N = hardware threads, as the runner's default),
// "serial" one at a time.
// Usage: bench_thread_floor [serial|concurrent|both [ITERATIONS]] (default
// both, 10,000).
// Prints one line per mode: "<mode> threads <N> iterations <I> per_iteration_ns <T>".
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/thread.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t DEFAULT_ITERATIONS = 10'000;

struct Result {
  std::size_t id;
  bool passed;
};

class Channel {
 public:
  void send(Result result) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(result);
    }
    arrived_.notify_one();
  }
  Result receive() {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return !queue_.empty(); });
    const Result result = queue_.front();
    queue_.pop_front();
    return result;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Result> queue_;
};

// Runs `iterations` threads, at most `in_flight` at a time, joining each one
// as soon as its result has been taken; returns nanoseconds per iteration.
double run(std::size_t in_flight, std::size_t iterations) {
  Channel channel;
  std::unordered_map<std::size_t, std::thread> running;
  std::size_t next = 0;
  std::size_t done = 0;
  const auto started = Clock::now();
  while (done < iterations) {
    while (running.size() < in_flight && next < iterations) {
      const std::size_t id = next++;
      running.emplace(id, std::thread([&channel, id] { channel.send(Result{id, true}); }));
    }
    const Result result = channel.receive();
    auto worker = running.extract(result.id);
    worker.mapped().join();
    ++done;
  }
  const std::chrono::duration<double, std::nano> elapsed = Clock::now() - started;
  return elapsed.count() / static_cast<double>(iterations);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "both";
  std::size_t iterations = DEFAULT_ITERATIONS;
  if (argc > 2) {
    const std::string_view text = argv[2];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), iterations);
    if (error != std::errc{} || end != text.data() + text.size() || iterations == 0) iterations = 0;
  }
  if ((mode != "serial" && mode != "concurrent" && mode != "both") || iterations == 0 || argc > 3) {
    std::fprintf(stderr, "usage: %s [serial|concurrent|both [ITERATIONS]]\n", argv[0]);
    return 2;
  }
  const unsigned hardware = platform::hardware_threads();
  const std::size_t threads = hardware == 0 ? 1 : hardware;
  if (mode != "serial") {
    std::printf("concurrent threads %zu iterations %zu per_iteration_ns %.0f\n", threads, iterations,
                run(threads, iterations));
  }
  if (mode != "concurrent") {
    std::printf("serial threads 1 iterations %zu per_iteration_ns %.0f\n", iterations, run(1, iterations));
  }
  return 0;
}
