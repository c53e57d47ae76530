// Win32 backend: owned kernel handles. The API marks a failure in one of two
// ways: most calls give a null handle, while file, pipe-name and snapshot
// calls (CreateFileW, CreateToolhelp32Snapshot, ...) give
// INVALID_HANDLE_VALUE, which is also the pseudo handle of the calling
// process. So there are two kinds, and the one that fits the call that made
// the handle is used. Also for the Win32 code of vant and taskkill.
#pragma once

#include "platform/scoped_handle.hpp"
#include "platform/win32/windows.hpp"

namespace platform::win32 {

// Process, thread, job, event, pipe ends from CreatePipe: null means none.
struct NullInvalidTraits {
  using Handle = HANDLE;
  static Handle invalid() noexcept { return nullptr; }
  static void close(Handle handle) noexcept { ::CloseHandle(handle); }
};

// Files, devices and snapshots: INVALID_HANDLE_VALUE means none.
struct FileHandleTraits {
  using Handle = HANDLE;
  static Handle invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(Handle handle) noexcept { ::CloseHandle(handle); }
};

using UniqueHandle = ScopedHandle<NullInvalidTraits>;
using UniqueFileHandle = ScopedHandle<FileHandleTraits>;

}  // namespace platform::win32
