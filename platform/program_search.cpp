// Program search by one rule on every platform: the directory of the running
// executable first, then the system's own folders (Windows), then each
// directory of PATH (empty entries skipped, so whatever lies in the working
// directory cannot stand in for a tool).
#include <vector>

#include "platform/env.hpp"
#include "platform/executable_path.hpp"
#include "platform/process.hpp"
#include "platform/internal/program_search_backend.hpp"

namespace platform {
namespace {

std::vector<std::string> search_directories() {
  std::vector<std::string> dirs;
  if (auto exe = current_executable()) {
    std::string dir = backend::directory_of(*exe);
    if (!dir.empty()) dirs.push_back(std::move(dir));
  }
  for (auto& dir : backend::system_directories()) dirs.push_back(std::move(dir));
  const std::string path = env_raw("PATH").value_or(backend::default_search_path());
  const char separator = backend::path_list_separator();
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find(separator, start);
    std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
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
  if (backend::names_a_path(name)) {
    if (backend::is_executable_file(name)) return name;
    return std::unexpected(Error(ErrorKind::not_found, "program not found: " + name));
  }
  const std::vector<std::string> file_names = backend::program_file_names(name);
  for (const auto& dir : search_directories()) {
    for (const auto& file_name : file_names) {
      std::string candidate = backend::join_path(dir, file_name);
      if (backend::is_executable_file(candidate)) return candidate;
    }
  }
  return std::unexpected(Error(ErrorKind::not_found, "program not found: " + name +
                                                         " (searched the executable's directory and PATH)"));
}

}  // namespace platform
