#include "platform/thread.hpp"

#include <chrono>
#include <future>
#include <memory>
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
  // Everything the thread touches is shared with it, so a thread that
  // outlives a failed wait below touches nothing of this test's stack.
  struct Shared {
    std::promise<void> release;
    std::promise<void> finished;
  };
  const auto shared = std::make_shared<Shared>();
  const std::shared_future<void> released = shared->release.get_future().share();
  std::future<void> finished = shared->finished.get_future();
  {
    auto thread = platform::Thread::start("detached", 1 << 20, [shared, released] {
      released.wait();
      shared->finished.set_value();
    });
    ASSERT_TRUE(thread);
  }  // Dropped while the thread waits: a join here would never return.
  shared->release.set_value();
  EXPECT_EQ(finished.wait_for(std::chrono::seconds(60)), std::future_status::ready);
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
  EXPECT_EQ(thread->join(), nullptr);
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, platform::current_thread_os_id());
  EXPECT_GE(platform::hardware_threads(), 1u);
}

}  // namespace
