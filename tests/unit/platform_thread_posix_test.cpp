// Threads on Linux: the OS name in /proc (15 bytes at most), the stack size
// pthread reports, the main thread's id being the process id.
#include "platform/thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

namespace {

std::string comm_of(std::uint64_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string line;
  std::getline(in, line);
  return line;
}

TEST(PlatformThreadPosix, OsNameIsTruncatedOnCharacterBoundary) {
  const struct {
    std::string name;
    std::string os_name;
  } cases[] = {
      {"short", "short"},
      {"exactly_15_byte", "exactly_15_byte"},
      {"seed_anchor_survives_brain_cycle", "seed_anchor_sur"},
      // "é" occupies bytes 14 and 15: it must not be cut in half.
      {"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},
      {"abcdefghijklm\xC3\xA9xyz", "abcdefghijklm\xC3\xA9"},
  };
  for (const auto& c : cases) {
    std::string seen;
    auto thread =
        platform::Thread::start(c.name, 0, [&] { seen = comm_of(platform::current_thread_os_id()); });
    ASSERT_TRUE(thread) << thread.error().render();
    EXPECT_EQ(thread->join(), nullptr);
    EXPECT_EQ(seen, c.os_name) << c.name;
  }
}

TEST(PlatformThreadPosix, StackSizeIsHonouredAndAtLeastTheMinimum) {
  // 16 MiB + 1 is above the usual 8 MiB default, so an ignored size shows.
  for (const std::size_t requested : {std::size_t{(16u << 20) + 1}, std::size_t{1}}) {
    std::size_t actual = 0;
    auto thread = platform::Thread::start("stack", requested, [&] {
      pthread_attr_t attr;
      ASSERT_EQ(::pthread_getattr_np(::pthread_self(), &attr), 0);
      ::pthread_attr_getstacksize(&attr, &actual);
      ::pthread_attr_destroy(&attr);
    });
    ASSERT_TRUE(thread) << thread.error().render();
    EXPECT_EQ(thread->join(), nullptr);
    EXPECT_GE(actual, requested);
    EXPECT_GE(actual, static_cast<std::size_t>(PTHREAD_STACK_MIN));
  }
}

TEST(PlatformThreadPosix, MainThreadIdIsTheProcessId) {
  EXPECT_EQ(platform::current_thread_os_id(), static_cast<std::uint64_t>(::getpid()));
}

}  // namespace
