/*
 * Reads process entries out of Linux's /proc. read_proc takes one pid's stat line and hands it to
 * parse_stat; scan_processes does so for each numeric directory name, and is_self_or_ancestor
 * follows parent links upward from this process. Nothing is cached, so a process may vanish or
 * change between two calls. A missing or malformed entry comes back as nullopt.
 */
#include "tools/taskkill/posix/proc_table.hpp"

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <memory>
#include <string>

namespace taskkill {
namespace {

// Splits "pid (comm) state ppid ... starttime ..." after the command name,
// which may itself hold blanks and parentheses.
std::optional<ProcInfo> parse_stat(pid_t pid, const std::string& line) {
  // Searching from the right finds the end of the name even if it holds ')': "7 (a) b) S 1" leaves
  // " S 1".
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string_view> fields;  // fields[0] is the state (field 3)
  std::string_view rest(line);
  rest.remove_prefix(close + 1);
  while (!rest.empty()) {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const auto end = rest.find(' ');
    fields.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  // starttime is field 22, i.e. index 19 here.
  if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
  ProcInfo info;
  info.pid = pid;
  info.state = fields[0][0];
  // Accepts a field only if it is a number to its last character, so "12x" fails although
  // from_chars reads 12.
  const auto parse = [](std::string_view text, auto& value) {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size();
  };
  if (!parse(fields[1], info.ppid) || !parse(fields[19], info.start_time)) return std::nullopt;
  return info;
}

}  // namespace

std::optional<ProcInfo> read_proc(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  return parse_stat(pid, line);
}

std::vector<ProcInfo> scan_processes() {
  std::vector<ProcInfo> out;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
  if (!dir) return out;
  while (const dirent* entry = ::readdir(dir.get())) {
    pid_t pid = 0;
    const std::string_view name(entry->d_name);
    const auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || ptr != name.data() + name.size() || pid <= 0) continue;
    // A process that ended between readdir and the read is simply skipped.
    if (auto info = read_proc(pid)) out.push_back(*info);
  }
  return out;
}

bool is_self_or_ancestor(pid_t candidate) {
  pid_t pid = ::getpid();
  // Parent 0 ends the walk at the top. The depth bound ends it even if entries read at different
  // moments formed a loop.
  for (int depth = 0; pid > 0 && depth < 4096; ++depth) {
    if (pid == candidate) return true;
    const auto info = read_proc(pid);
    if (!info) return false;
    pid = info->ppid;
  }
  return false;
}

}  // namespace taskkill
