#include "platform/thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace {

std::string comm_of(std::uint64_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string line;
  std::getline(in, line);
  return line;
}

TEST(PlatformThread, OsNameIsTruncatedOnCharacterBoundary) {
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

TEST(PlatformThread, StackSizeIsHonouredAndAtLeastTheMinimum) {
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
    thread->join();
    EXPECT_GE(actual, requested);
    EXPECT_GE(actual, static_cast<std::size_t>(PTHREAD_STACK_MIN));
  }
}

TEST(PlatformThread, ExceptionEscapingTheBodyIsReturnedByJoin) {
  auto thread = platform::Thread::start("thrower", 1 << 20, [] { throw std::runtime_error("boom"); });
  ASSERT_TRUE(thread);
  EXPECT_TRUE(thread->joinable());
  const std::exception_ptr error = thread->join();
  EXPECT_FALSE(thread->joinable());
  ASSERT_NE(error, nullptr);
  try {
    std::rethrow_exception(error);
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "boom");
  }
  EXPECT_EQ(thread->join(), nullptr);  // joining again is a no-op
}

TEST(PlatformThread, DroppedThreadIsDetachedAndStillRuns) {
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  {
    auto thread = platform::Thread::start("detached", 1 << 20, [&] {
      while (!release) std::this_thread::yield();
      finished = true;
    });
    ASSERT_TRUE(thread);
  }
  release = true;
  for (int i = 0; i < 2000 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(finished);
}

TEST(PlatformThread, MoveAssignmentKeepsTheThreadJoinable) {
  auto first = platform::Thread::start("first", 1 << 20, [] { throw 7; });
  ASSERT_TRUE(first);
  platform::Thread holder;
  EXPECT_FALSE(holder.joinable());
  holder = std::move(*first);
  EXPECT_TRUE(holder.joinable());
  EXPECT_NE(holder.join(), nullptr);
}

TEST(PlatformThread, OsIdsAndHardwareThreads) {
  EXPECT_EQ(platform::current_thread_os_id(), static_cast<std::uint64_t>(::getpid()));
  std::uint64_t other = 0;
  auto thread = platform::Thread::start("ids", 0, [&] { other = platform::current_thread_os_id(); });
  ASSERT_TRUE(thread);
  thread->join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, platform::current_thread_os_id());
  EXPECT_GE(platform::hardware_threads(), 1u);
}

}  // namespace
