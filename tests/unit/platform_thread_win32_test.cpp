// Threads on Windows: the whole name as the thread's description, the stack
// reserved as asked, the OS thread id.
#include "platform/thread.hpp"

#include "platform/win32/windows.hpp"

#include <gtest/gtest.h>

#include "platform/utf16.hpp"

namespace {

using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// The calling thread's description, or nothing where the system has none.
std::optional<std::string> own_description() {
  const auto get = reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (get == nullptr) return std::nullopt;
  PWSTR text = nullptr;
  if (FAILED(get(::GetCurrentThread(), &text)) || text == nullptr) return std::nullopt;
  const std::wstring_view wide(text);
  std::string out = platform::utf16_to_utf8(std::u16string(wide.begin(), wide.end()));
  ::LocalFree(text);
  return out;
}

TEST(PlatformThreadWin32, OsNameIsTheWholeName) {
  for (const std::string& name : {std::string("short"), std::string("seed_anchor_survives_brain_cycle"),
                                  std::string("abcdefghijklmn\xC3\xA9xyz")}) {
    std::optional<std::string> seen;
    std::uint64_t id = 0;
    auto thread = platform::Thread::start(name, 0, [&] {
      seen = own_description();
      id = platform::current_thread_os_id();
    });
    ASSERT_TRUE(thread) << thread.error().render();
    EXPECT_EQ(thread->join(), nullptr);
    EXPECT_EQ(seen, name);
    EXPECT_NE(id, 0u);
  }
}

TEST(PlatformThreadWin32, StackSizeIsHonoured) {
  // 16 MiB + 1 is far above the 2 MiB the executable asks for by default.
  const std::size_t requested = (16u << 20) + 1;
  ULONG_PTR low = 0, high = 0;
  auto thread =
      platform::Thread::start("stack", requested, [&] { ::GetCurrentThreadStackLimits(&low, &high); });
  ASSERT_TRUE(thread) << thread.error().render();
  EXPECT_EQ(thread->join(), nullptr);
  EXPECT_GE(high - low, requested);
}

TEST(PlatformThreadWin32, MainThreadIdIsTheSystemOne) {
  EXPECT_EQ(platform::current_thread_os_id(), ::GetCurrentThreadId());
}

}  // namespace
