#include "platform/thread.hpp"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace {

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
  std::uint64_t other = 0;
  auto thread = platform::Thread::start("ids", 0, [&] { other = platform::current_thread_os_id(); });
  ASSERT_TRUE(thread);
  thread->join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, platform::current_thread_os_id());
  EXPECT_GE(platform::hardware_threads(), 1u);
}

}  // namespace
