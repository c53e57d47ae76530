#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/env.hpp"
#include "platform/process.hpp"

namespace platform {
namespace {

// Used when PATH is unset, as the shell does.
constexpr const char* DEFAULT_PATH = "/usr/local/bin:/usr/bin:/bin";

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> search_directories() {
  std::vector<std::string> dirs;
  if (auto exe = current_executable()) {
    const auto slash = exe->rfind('/');
    if (slash != std::string::npos) dirs.push_back(slash == 0 ? "/" : exe->substr(0, slash));
  }
  const std::string path = env_raw("PATH").value_or(DEFAULT_PATH);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find(':', start);
    std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry would mean the current directory; it is skipped so that
    // whatever lies in the working directory cannot stand in for a tool.
    if (!dir.empty()) dirs.push_back(std::move(dir));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return dirs;
}

}  // namespace

Result<std::string> find_program(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) {
    return std::unexpected(Error(ErrorKind::invalid_input, "invalid program name"));
  }
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) return name;
    return std::unexpected(Error(ErrorKind::not_found, "program not found: " + name));
  }
  for (const auto& dir : search_directories()) {
    std::string candidate = dir.back() == '/' ? dir + name : dir + "/" + name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::unexpected(Error(ErrorKind::not_found, "program not found: " + name +
                                                         " (searched the executable's directory and PATH)"));
}

Result<std::string> current_executable() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::unexpected(Error::last_os_error());
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
