// The POSIX side of program search: ':'-separated PATH, '/' paths, the
// executable bit.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/internal/program_search_backend.hpp"

namespace platform {

namespace backend {

char path_list_separator() noexcept { return ':'; }

bool names_a_path(const std::string& name) noexcept { return name.find('/') != std::string::npos; }

std::vector<std::string> program_file_names(const std::string& name) { return {name}; }

// `dir` must not be empty, as back() needs a character; search_directories() drops empty entries
// before find_program() joins them.
std::string join_path(const std::string& dir, const std::string& name) {
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  // "/usr/bin/env" gives "/usr/bin" and "/env" gives "/"; a bare name gives an empty string, which
  // search_directories() skips.
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool is_executable_file(const std::string& path) {
  // stat() follows symlinks, so a link to a regular file counts. The type check is needed because
  // X_OK also succeeds on a searchable directory.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// As the shell does.
std::string default_search_path() { return "/usr/local/bin:/usr/bin:/bin"; }

std::vector<std::string> system_directories() { return {}; }

}  // namespace backend

}  // namespace platform
