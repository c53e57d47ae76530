// A stress run of brain_split against the bundled daemon (TESTRUN_STRESS):
// every instance starts a daemon of its own in a home of its own, and the
// run leaves neither a process nor a home behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/machinery/temp_dir.hpp"
#include "support/e2e_support.hpp"
#include "tests/common/run_leftovers.hpp"

namespace {

using testing::HasSubstr;

// Twenty instances of each scenario, interleaved: 40 results, each passed;
// a process any instance left running would fail it (TESTRUN_LEAKS=fail).
TEST(StressBrainSplit, TwentyOfEachScenarioLeaveNothingBehind) {
  const auto tmpdir = platform::TempDir::create();
  ASSERT_TRUE(tmpdir) << tmpdir.error().render();
  // Forty daemon lifetimes, two at a time on a shared machine: within the
  // test's own time limit.
  const auto result =
      e2e::run(e2e::RunSpec{e2e::bin("brain_split"),
                            {},
                            {{"TESTRUN_STRESS", "20"}, {"TESTRUN_LEAKS", "fail"}, {"TMPDIR", tmpdir->path()}},
                            std::chrono::milliseconds(170'000)});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr("\nrunning 40 tests\n"));
  EXPECT_THAT(result.out, HasSubstr("\ntest result: ok. 40 passed; 0 failed; 0 ignored; 0 measured;"));
  for (const std::string name : {e2e::BROKER_TEST, e2e::SEED_TEST}) {
    for (int instance = 1; instance <= 20; ++instance) {
      EXPECT_THAT(result.out, HasSubstr("test " + name + "#" + std::to_string(instance) + " ... ok\n"));
    }
    EXPECT_THAT(result.out, HasSubstr("\n    " + name +
                                      ": 20 instances, 20 passed, 0 failed (0.00%), 0 flaky; time min "));
  }
  EXPECT_TRUE(test_support::holds_nothing_of_the_run(tmpdir->path()));
}

}  // namespace
