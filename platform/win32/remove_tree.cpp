#include "platform/win32/remove_tree.hpp"
#include "platform/win32/wide.hpp"

#include "platform/win32/windows.hpp"

#include <chrono>
#include <thread>
#include <vector>

namespace platform::win32 {
namespace {

// Rounds over the whole tree, and the pause between two of them: about a
// second in all for a file that a dying process still holds.
constexpr int REMOVE_ROUNDS = 50;
constexpr std::chrono::milliseconds ROUND_PAUSE{20};

bool is_gone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Removes one entry that is not a directory to enter (a file, or a link of
// either kind). True when it is gone.
bool remove_entry(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (directory ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str())) return true;
  return is_gone(::GetLastError());
}

// One pass over the tree, depth first. True when `path` is gone.
bool remove_once(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return is_gone(::GetLastError());
  const bool enter =
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  if (!enter) return remove_entry(path, attributes);
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      ::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring_view name(found.cFileName);
      if (name == L"." || name == L"..") continue;
      remove_once(path + L"\\" + std::wstring(name));
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  return remove_entry(path, attributes);
}

}  // namespace

void remove_tree(const std::string& path) noexcept {
  try {
    const std::wstring wide_path = wide(path);
    for (int round = 0; round < REMOVE_ROUNDS; ++round) {
      if (remove_once(wide_path)) return;
      std::this_thread::sleep_for(ROUND_PAUSE);
    }
  } catch (...) {
    // Only allocation can throw; what is left stays, as after any failure.
  }
}

}  // namespace platform::win32
