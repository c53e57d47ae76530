/*
 * Reads the state letter after the last ')' of the process's /proc stat line, since the command
 * name before it may contain ')'.
 */
#include <fstream>
#include <string>

#include "process_probe.hpp"

namespace process_probe {

bool alive(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const auto paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

}  // namespace process_probe
