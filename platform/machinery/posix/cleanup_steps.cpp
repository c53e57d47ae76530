/*
 * Supplies a bounded polling wait and a retrying removal of directory trees, both pausing
 * CLEANUP_POLL between tries.
 */
#include "platform/machinery/posix/cleanup_steps.hpp"

#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/posix/remove_tree.hpp"

namespace platform::posix {
namespace {

constexpr int REMOVE_ATTEMPTS = 3;

}  // namespace

bool wait_until(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    // The deadline is checked after the condition, so a limit of zero still tests it once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(CLEANUP_POLL);
  }
}

void remove_temp_dirs(std::span<const std::string> dirs) noexcept {
  for (const auto& dir : dirs) {
    for (int attempt = 0; attempt < REMOVE_ATTEMPTS; ++attempt) {
      remove_tree(dir);
      std::error_code ignored;
      // When existence cannot be determined, exists() returns false and the attempts end.
      if (!std::filesystem::exists(dir, ignored)) break;
      std::this_thread::sleep_for(CLEANUP_POLL);
    }
  }
}

}  // namespace platform::posix
