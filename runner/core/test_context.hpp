// What the body of a running test can learn about its run and hand back with
// its result, kept for the thread that runs the body: which attempt it is,
// and the named durations it attaches (runner::record_duration).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

// A duration a test body attached to its result under a name of its own.
struct NamedDuration {
  std::string name;
  std::chrono::nanoseconds value{};
  friend bool operator==(const NamedDuration&, const NamedDuration&) = default;
};

// The calling thread's test, while its body runs.
struct TestContext {
  std::uint32_t attempt = 1;
  std::vector<NamedDuration>* durations = nullptr;  // null: attached durations are dropped
};

// Makes `context` the calling thread's (null: none) and returns the one it
// replaces; the caller keeps it alive while it is set.
const TestContext* set_test_context(const TestContext* context) noexcept;

// The attempt of the test whose body runs on the calling thread: 1 for the
// first, 2 for its first retry, ...; 1 on a thread that runs no test body.
std::uint32_t current_attempt() noexcept;

// Attaches a named duration to the result of the test whose body runs on the
// calling thread; a stress run shows each name's distribution per test, and
// nothing else in any report changes. Called on any other thread, it does
// nothing.
void record_duration(std::string_view name, std::chrono::nanoseconds value);

// Sets the calling thread's context for as long as it lives.
class TestContextScope {
 public:
  explicit TestContextScope(const TestContext& context) : previous_(set_test_context(&context)) {}
  ~TestContextScope() { set_test_context(previous_); }
  TestContextScope(const TestContextScope&) = delete;
  TestContextScope& operator=(const TestContextScope&) = delete;

 private:
  const TestContext* previous_;
};

}  // namespace runner
