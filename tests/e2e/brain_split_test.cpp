// brain_split end to end against the bundled daemon: the default parallel
// run, listing, terse format, a filter, and a daemon fault that fails the
// broker test with its message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_support.hpp"

namespace {

using testing::HasSubstr;

TEST(BrainSplit, DefaultRunPassesBothTestsAndExitsZero) {
  const auto result = e2e::brain_split({});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_TRUE(result.out.starts_with("\nrunning 2 tests\n")) << result.out;
  EXPECT_THAT(result.out, HasSubstr(std::string("test ") + e2e::BROKER_TEST + " ... ok\n"));
  EXPECT_THAT(result.out, HasSubstr(std::string("test ") + e2e::SEED_TEST + " ... ok\n"));
  // The expected text stops before the duration, which changes with every run.
  EXPECT_THAT(result.out, HasSubstr("\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 "
                                    "filtered out; finished in "));
  EXPECT_EQ(result.err, "");
}

TEST(BrainSplit, ListShowsBothNamesInTableOrder) {
  const auto result = e2e::brain_split({"--list"});
  EXPECT_EQ(result.exit_code, 0);
  // Comparing the whole output fixes the order, broker test first, as well as the blank line and
  // the totals.
  EXPECT_EQ(result.out, std::string(e2e::BROKER_TEST) + ": test\n" + e2e::SEED_TEST +
                            ": test\n\n2 tests, 0 benchmarks\n");
}

// brain_split never runs its tests in child copies, so a child-test variable
// left in its environment changes nothing: the listing is printed as always.
TEST(BrainSplit, ChildTestVariableIsNotAnswered) {
  const auto result = e2e::brain_split({"--list"}, {{"TESTRUN_CHILD_TEST", e2e::SEED_TEST}});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, std::string(e2e::BROKER_TEST) + ": test\n" + e2e::SEED_TEST +
                            ": test\n\n2 tests, 0 benchmarks\n");
}

TEST(BrainSplit, TerseRunPrintsOneMarkPerTest) {
  // One dot per passed test gives ".." for two tests, with the line break straight after them.
  const auto result = e2e::brain_split({"--format", "terse", "--test-threads", "1"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_TRUE(result.out.starts_with("\nrunning 2 tests\n..\n")) << result.out;
}

TEST(BrainSplit, FilterRunsOnlyTheMatchingTest) {
  // The filter matches any part of a name, so "seed" picks the seed anchor test without spelling
  // it out.
  const auto result = e2e::brain_split({"seed"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_THAT(result.out, HasSubstr(std::string("test ") + e2e::SEED_TEST + " ... ok\n"));
  // The filtered test is not named at all, not even as skipped; it shows only in the count below,
  // where 1 passed and 1 filtered out make up the two tests.
  EXPECT_THAT(result.out, testing::Not(HasSubstr(e2e::BROKER_TEST)));
  EXPECT_THAT(result.out, HasSubstr("1 passed; 0 failed; 0 ignored; 0 measured; 1 filtered out"));
}

TEST(BrainSplit, BrokerExitingOnReadyFailsTheBrokerTestWithItsMessage) {
  // The test's full name is the filter, so only the broker test runs and the summary must read 0
  // passed, 1 failed.
  const auto result = e2e::brain_split({e2e::BROKER_TEST}, {{"VANT_FAULT", "broker-exit-on-ready"}});
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_THAT(result.out, HasSubstr(std::string("test ") + e2e::BROKER_TEST + " ... FAILED\n"));
  EXPECT_THAT(result.out, HasSubstr(std::string("\n---- ") + e2e::BROKER_TEST + " stdout ----\n"));
  // The expected text breaks off at the opening parenthesis and resumes at the closing one,
  // because what stands between them is not fixed.
  EXPECT_THAT(result.out, HasSubstr("\nthread '" + std::string(e2e::BROKER_TEST) + "' ("));
  // Ends at the colon, so moving code within the suite's source does not break this test.
  EXPECT_THAT(result.out, HasSubstr(") panicked at suite/brain_split.cpp:"));
  // The line breaks on both sides require the message to stand alone on its line, with nothing
  // added before or after it.
  EXPECT_THAT(result.out, HasSubstr("\nbroker must still be running after the brain came up\n"));
  EXPECT_THAT(result.out, HasSubstr("test result: FAILED. 0 passed; 1 failed;"));
}

}  // namespace
