/*
 * Judges from /proc whether a process is finished or about to be.
 */
#include "vant/process_id.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace vant {
namespace {

// Signal n is bit n-1 in the /proc masks, so SIGKILL, 9, is 0x100.
constexpr std::uint64_t SIGKILL_BIT = std::uint64_t{1} << (SIGKILL - 1);

bool has_kill_pending(const char* value) { return (std::strtoull(value, nullptr, 16) & SIGKILL_BIT) != 0; }

}  // namespace

Pid current_pid() noexcept { return static_cast<Pid>(::getpid()); }

bool process_is_ending(Pid pid) noexcept {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  std::FILE* file = std::fopen(path.c_str(), "re");
  // A status file that cannot be opened, for whatever reason, counts as an ended process.
  if (file == nullptr) return true;
  bool ending = false;
  char line[256];
  while (!ending && std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, "State:", 6) == 0) {
      const char* state = line + 6 + std::strspn(line + 6, " \t");
      ending = *state == 'Z' || *state == 'X';
    } else if (std::strncmp(line, "SigPnd:", 7) == 0) {
      // SigPnd covers one thread and ShdPnd the whole process; a kill in either ends the loop.
      ending = has_kill_pending(line + 7);
    } else if (std::strncmp(line, "ShdPnd:", 7) == 0) {
      ending = has_kill_pending(line + 7);
    }
  }
  std::fclose(file);
  return ending;
}

}  // namespace vant
