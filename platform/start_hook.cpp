/*
 * One atomic hook pointer, loaded once per run so that the pointer tested is the one called.
 */
#include "platform/internal/start_hook.hpp"

#include <atomic>

namespace platform::internal {
namespace {

std::atomic<StartHook> start_hook{nullptr};

}  // namespace

void set_start_hook(StartHook hook) noexcept { start_hook.store(hook); }

void run_start_hook() noexcept {
  if (const StartHook hook = start_hook.load()) hook();
}

}  // namespace platform::internal
