// The Windows side of Home: the home's absolute \\?\ path (so paths longer
// than MAX_PATH work) and its file identity, against which gone() and the
// status pipe's name are checked; and the broker's lock (LockFileEx).
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/handle.hpp"
#include "platform/win32/windows.hpp"
#include "vant/home_dir.hpp"

namespace vant {

using platform::win32::UniqueFileHandle;
using platform::win32::UniqueHandle;

struct FileIdentity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct Home::State {
  std::wstring dir;  // \\?\ form, no trailing separator
  FileIdentity identity;
  UniqueFileHandle lock;  // daemon.lock, locked, once lock_home succeeded
};

// The \\?\ path of a file of the home.
std::wstring home_file(const Home& home, std::string_view name);
// False only when the file is not there (an error of another kind counts as
// there).
bool home_file_exists(const Home& home, std::string_view name);

// Opens the home directory itself; `inheritable` for the handle passed to
// brains. Deleting the home is not blocked by it.
UniqueFileHandle open_home_dir(const Home& home, bool inheritable);

}  // namespace vant
