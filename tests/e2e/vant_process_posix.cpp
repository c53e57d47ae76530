// The per-OS process checks of the vant harness on POSIX: /proc.

#include "vant_harness.hpp"

namespace vant_e2e {

bool alive(std::uint32_t pid) {
  const auto info = proc_info(pid);
  return info && info->state != 'Z' && info->state != 'X';
}

std::vector<std::uint32_t> children_of(std::uint32_t parent) {
  std::vector<std::uint32_t> children;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<std::uint32_t>(std::stoul(name));
    const auto info = proc_info(pid);
    if (info && info->parent == parent) children.push_back(pid);
  }
  return children;
}

// brain_ended: /proc shows the process gone or a zombie.
bool brain_ended(std::uint32_t pid) {
  return eventually([&] { return !alive(pid); });
}

}  // namespace vant_e2e
