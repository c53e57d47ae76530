// Whether a process still runs, as the unit tests that start real children
// check it: listed in /proc and not a zombie.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace process_probe {

inline bool alive(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const auto paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

}  // namespace process_probe
