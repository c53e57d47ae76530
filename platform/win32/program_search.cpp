// The Win32 side of program search: ';'-separated PATH, '\' and '/' paths,
// ".exe" added to a bare name, any existing regular file counting as a
// program.
#include "platform/process.hpp"
#include "platform/internal/program_search_backend.hpp"
#include "platform/win32/wide.hpp"

#include "platform/win32/windows.hpp"

#include <string>
#include <vector>

namespace platform {

namespace backend {

char path_list_separator() noexcept { return ';'; }

bool names_a_path(const std::string& name) noexcept {
  return name.find_first_of("/\\") != std::string::npos || (name.size() >= 2 && name[1] == ':');
}

std::vector<std::string> program_file_names(const std::string& name) {
  // An extension is a dot in the last path component; without one the
  // system would add ".exe" itself.
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0 && dot + 1 < name.size()) return {name};
  return {name + ".exe"};
}

std::string join_path(const std::string& dir, const std::string& name) {
  return dir.back() == '\\' || dir.back() == '/' ? dir + name : dir + "\\" + name;
}

std::string directory_of(const std::string& path) {
  const auto separator = path.find_last_of("/\\");
  if (separator == std::string::npos) return {};
  // "C:\x" keeps its root: "C:\".
  if (separator == 2 && path[1] == ':') return path.substr(0, 3);
  return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

bool is_executable_file(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// PATH alone; the system folders come first anyway.
std::string default_search_path() { return {}; }

std::vector<std::string> system_directories() {
  std::vector<std::string> dirs;
  wchar_t buffer[MAX_PATH];
  UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
  if (length > 0 && length < MAX_PATH) dirs.push_back(win32::narrow(std::wstring_view(buffer, length)));
  length = ::GetWindowsDirectoryW(buffer, MAX_PATH);
  if (length > 0 && length < MAX_PATH) dirs.push_back(win32::narrow(std::wstring_view(buffer, length)));
  return dirs;
}

}  // namespace backend

}  // namespace platform
