/*
 * Keeps one borrowed context pointer per thread, which set_test_context swaps and the other
 * functions read. Scopes nest because each puts back the pointer it was given; without a context,
 * durations are dropped.
 */
#include "runner/core/test_context.hpp"

namespace runner {
namespace {

thread_local const TestContext* current_context = nullptr;

}  // namespace

const TestContext* set_test_context(const TestContext* context) noexcept {
  const TestContext* previous = current_context;
  current_context = context;
  return previous;
}

std::uint32_t current_attempt() noexcept { return current_context != nullptr ? current_context->attempt : 1; }

void record_duration(std::string_view name, std::chrono::nanoseconds value) {
  if (current_context == nullptr || current_context->durations == nullptr) return;
  current_context->durations->push_back(NamedDuration{std::string(name), value});
}

}  // namespace runner
