// The worker count from TESTRUN_THREADS, the stack size from
// TESTRUN_MIN_STACK, and the number syntax they share.
#include <gtest/gtest.h>

#include <string>

#include "platform/env.hpp"
#include "platform/thread.hpp"
#include "runner/core/panic.hpp"
#include "runner/execute/thread_config.hpp"
#include "runner/options/number_syntax.hpp"

namespace {

// The rule is digits with at most one leading plus: leading zeros are fine, so "007" is 7, while
// spaces, a minus, a unit letter or a hex prefix refuse the whole text. The 23-digit row is
// refused because it does not fit in 64 bits.
TEST(NumberSyntax, AcceptsDigitsWithOneOptionalPlus) {
  const struct {
    const char* text;
    std::optional<std::size_t> value;
  } cases[] = {
      {"4", 4},
      {"+4", 4},
      {"007", 7},
      {"0", 0},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++4", std::nullopt},
      {"-1", std::nullopt},
      {" 4", std::nullopt},
      {"4 ", std::nullopt},
      {"4k", std::nullopt},
      {"0x10", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = runner::parse_unsigned(c.text);
    // Turning the result into an optional drops the reason for a refusal, so this table pins
    // acceptance and value but not the error.
    EXPECT_EQ(parsed ? std::optional<std::size_t>(*parsed) : std::nullopt, c.value) << c.text;
  }
}

// The rows hold only while MIN_STACK_SIZE lies between 65536 and 1048576: "65536" has to come out
// as the minimum and "+1048576" has to come out unchanged.
TEST(WorkerStackSize, NumberOrTwoMebibytesNeverBelowTheMinimum) {
  const std::size_t two_mib = 2 * 1024 * 1024;
  const std::size_t minimum = runner::MIN_STACK_SIZE;
  const struct {
    std::optional<std::string> value;
    std::size_t size;
  } cases[] = {
      {std::nullopt, two_mib},
      {"8388608", 8388608},
      {"+1048576", 1048576},
      {std::to_string(minimum), minimum},
      {std::to_string(minimum + 1), minimum + 1},
      // Below what the runner's own code needs on a worker: raised.
      {std::to_string(minimum - 1), minimum},
      {"65536", minimum},
      {"16384", minimum},
      {"0", minimum},
      // Not a number: the default, silently.
      {"", two_mib},
      {"64k", two_mib},
      {"-65536", two_mib},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runner::worker_stack_size_for(c.value), c.size) << c.value.value_or("(not set)");
  }
}

class ThreadsVariable : public testing::Test {
 protected:
  // The variable belongs to the whole process, so it is removed after each test, even a failed
  // one, to keep it from reaching the next.
  void TearDown() override { platform::unset_env(runner::THREADS_VAR); }
};

TEST_F(ThreadsVariable, ValidValueIsTheCount) {
  platform::set_env(runner::THREADS_VAR, "+3");
  EXPECT_EQ(runner::default_thread_count(), 3u);
}

TEST_F(ThreadsVariable, UnsetFallsBackToTheHardware) {
  platform::unset_env(runner::THREADS_VAR);
  const unsigned hardware = platform::hardware_threads();
  // A hardware count of 0 means the number is unknown, and one worker is then expected.
  EXPECT_EQ(runner::default_thread_count(), hardware == 0 ? 1u : hardware);
}

TEST_F(ThreadsVariable, InvalidValuesPanicWithTheirText) {
  // "00" is valid number syntax but still zero, so it is refused just like "0".
  for (const char* value : {"0", "", "-2", "two", "00", "99999999999999999999999"}) {
    platform::set_env(runner::THREADS_VAR, value);
    try {
      runner::default_thread_count();
      // Reached only when nothing was thrown; the failure is recorded and the loop goes on to the
      // next value.
      ADD_FAILURE() << "no panic for '" << value << "'";
    } catch (const runner::Panic& panic) {
      EXPECT_EQ(panic.message(),
                std::string("TESTRUN_THREADS is `") + value + "`, should be a positive integer.");
    }
  }
}

}  // namespace
