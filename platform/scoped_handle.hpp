// One owner for every kind of OS handle: a descriptor on POSIX, a kernel
// handle on Windows. The traits of a kind say which value means "none" and
// how one is closed, so each kind is one line (platform/posix/fd.hpp,
// platform/win32/handle.hpp) instead of a class of its own.
#pragma once

#include <utility>

namespace platform {

// Traits: `using Handle = ...;`, `static Handle invalid() noexcept;` (the
// value that means none) and `static void close(Handle) noexcept;`.
template <class Traits>
class ScopedHandle {
 public:
  using Handle = typename Traits::Handle;

  ScopedHandle() noexcept = default;
  // Takes ownership; the invalid value means none.
  explicit ScopedHandle(Handle handle) noexcept : handle_(handle) {}
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { reset(); }

  Handle get() const noexcept { return handle_; }
  bool valid() const noexcept { return handle_ != Traits::invalid(); }
  explicit operator bool() const noexcept { return valid(); }
  // Gives up ownership without closing; this then holds none.
  Handle release() noexcept { return std::exchange(handle_, Traits::invalid()); }
  // Closes what is held, then takes `handle`.
  void reset(Handle handle = Traits::invalid()) noexcept {
    const Handle old = std::exchange(handle_, handle);
    if (old != Traits::invalid()) Traits::close(old);
  }

 private:
  Handle handle_ = Traits::invalid();
};

}  // namespace platform
