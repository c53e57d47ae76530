// The result channel: completions come out once each, in the order they were
// sent, whether the receiver waits without limit or until a deadline, and
// however far the senders run ahead of it.
#include "runner/execute/result_channel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using runner::ResultChannel;
using runner::TestCompletion;

TestCompletion completion(std::size_t id) {
  TestCompletion result;
  result.id = id;
  result.output = "output of " + std::to_string(id);
  return result;
}

TEST(ResultChannel, BacklogBeyondItsFirstCapacityComesOutInOrder) {
  ResultChannel channel;
  constexpr std::size_t COUNT = 200;
  for (std::size_t id = 0; id < 50; ++id) channel.send(completion(id));
  // Take some, let the senders refill while part of the backlog is unread.
  for (std::size_t id = 0; id < 20; ++id) EXPECT_EQ(channel.receive().id, id);
  for (std::size_t id = 50; id < COUNT; ++id) channel.send(completion(id));
  for (std::size_t id = 20; id < COUNT; ++id) {
    const TestCompletion received =
        id % 2 == 0 ? channel.receive() : *channel.receive_until(ResultChannel::Clock::now());
    EXPECT_EQ(received.id, id);
    EXPECT_EQ(received.output, "output of " + std::to_string(id));
  }
}

TEST(ResultChannel, DeadlineWithNothingSentGivesNothingAndAPassedOneStillTakesWhatIsThere) {
  ResultChannel channel;
  const auto started = ResultChannel::Clock::now();
  EXPECT_FALSE(channel.receive_until(started + 20ms).has_value());
  EXPECT_GE(ResultChannel::Clock::now() - started, 20ms);

  channel.send(completion(7));
  const auto taken = channel.receive_until(started);  // long past
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->id, 7u);
  EXPECT_FALSE(channel.receive_until(ResultChannel::Clock::now()).has_value());
}

// Several senders at once against one receiver that alternates between the
// two ways of waiting: nothing lost, nothing twice, each sender's order kept.
TEST(ResultChannel, ConcurrentSendersDeliverEverythingOnceInTheirOwnOrder) {
  constexpr std::size_t SENDERS = 4;
  constexpr std::size_t PER_SENDER = 2000;
  ResultChannel channel;
  std::vector<std::thread> senders;
  for (std::size_t sender = 0; sender < SENDERS; ++sender) {
    senders.emplace_back([&channel, sender] {
      for (std::size_t n = 0; n < PER_SENDER; ++n) channel.send(completion(sender * PER_SENDER + n));
    });
  }
  std::vector<std::size_t> next(SENDERS, 0);
  std::size_t received = 0;
  while (received < SENDERS * PER_SENDER) {
    std::optional<TestCompletion> got;
    if (received % 3 == 0) {
      got = channel.receive();
    } else {
      got = channel.receive_until(ResultChannel::Clock::now() + 1s);
      if (!got) continue;
    }
    const std::size_t sender = got->id / PER_SENDER;
    ASSERT_LT(sender, SENDERS);
    EXPECT_EQ(got->id % PER_SENDER, next[sender]) << "sender " << sender;
    next[sender] = got->id % PER_SENDER + 1;
    ++received;
  }
  for (std::thread& thread : senders) thread.join();
  EXPECT_EQ(next, std::vector<std::size_t>(SENDERS, PER_SENDER));
  EXPECT_FALSE(channel.receive_until(ResultChannel::Clock::now()).has_value());
}

}  // namespace
