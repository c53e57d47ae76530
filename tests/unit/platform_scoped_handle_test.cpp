#include "platform/scoped_handle.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// A handle kind whose "none" is 0 and whose closes are recorded, so each
// test sees exactly which values were closed and how often.
std::vector<int> closed;

struct RecordingTraits {
  using Handle = int;
  static constexpr int invalid() noexcept { return 0; }
  static void close(int handle) noexcept { closed.push_back(handle); }
};
using Owned = platform::ScopedHandle<RecordingTraits>;

// The same kind with -1 as "none", as descriptors have it: 0 is then a
// value to own and close.
struct MinusOneTraits {
  using Handle = int;
  static constexpr int invalid() noexcept { return -1; }
  static void close(int handle) noexcept { closed.push_back(handle); }
};

class ScopedHandle : public ::testing::Test {
 protected:
  void SetUp() override { closed.clear(); }
};

TEST_F(ScopedHandle, ClosesWhatItOwnsOnceAndNeverTheInvalidValue) {
  {
    Owned none;
    EXPECT_FALSE(none.valid());
  }
  {
    Owned also_none(0);
    EXPECT_FALSE(also_none);
  }
  EXPECT_TRUE(closed.empty());
  {
    Owned one(7);
    EXPECT_TRUE(one.valid());
    EXPECT_EQ(one.get(), 7);
  }
  EXPECT_EQ(closed, std::vector<int>{7});
}

TEST_F(ScopedHandle, TheTraitsChooseTheInvalidValue) {
  {
    platform::ScopedHandle<MinusOneTraits> zero(0);
    EXPECT_TRUE(zero.valid());
  }
  {
    platform::ScopedHandle<MinusOneTraits> none;
    EXPECT_EQ(none.get(), -1);
  }
  EXPECT_EQ(closed, std::vector<int>{0});
}

TEST_F(ScopedHandle, ResetClosesTheOldValueAndReleaseGivesItUp) {
  Owned handle(3);
  handle.reset(4);
  EXPECT_EQ(closed, std::vector<int>{3});
  EXPECT_EQ(handle.release(), 4);
  EXPECT_FALSE(handle.valid());
  handle.reset();
  EXPECT_EQ(closed, std::vector<int>{3});  // 4 was released, nothing held
}

TEST_F(ScopedHandle, MovingHandsOverOwnership) {
  {
    Owned source(5);
    Owned target(std::move(source));
    EXPECT_FALSE(source.valid());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(target.get(), 5);
    Owned other(6);
    other = std::move(target);  // 6 closed, 5 taken over
    EXPECT_EQ(closed, std::vector<int>{6});
    EXPECT_EQ(other.get(), 5);
  }
  EXPECT_EQ(closed, (std::vector<int>{6, 5}));
}

}  // namespace
