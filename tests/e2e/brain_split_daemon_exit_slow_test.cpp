// brain_split against a daemon that ends before its brain comes up: each test
// still waits out the whole breadcrumb window and fails with the brain
// message, and one captured line ahead of the panic names the daemon's exit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "brain_split_record_support.hpp"
#include "support/e2e_support.hpp"

namespace {

using testing::HasSubstr;

TEST(BrainSplitDaemonExit, RefusedFaultNamesTheExitAheadOfTheBrainMessage) {
  const auto result = e2e::brain_split({}, {{"VANT_FAULT", "bogus"}});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 101) << result.out << result.err;
  const struct {
    const char* test;
    std::string message;
  } rows[] = {
      {e2e::BROKER_TEST, "brain child never signalled ready (no brain.ready breadcrumb)"},
      {e2e::SEED_TEST, "brain child never signalled ready"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.test);
    EXPECT_THAT(result.out, HasSubstr(std::string("test ") + row.test + " ... FAILED\n"));
    const std::string section = record_e2e::pretty_captured(result.out, row.test);
    const std::string cause = "vant daemon run exited with status 2 before the brain came up\n";
    const auto line = section.find(cause);
    ASSERT_NE(line, std::string::npos) << section;
    EXPECT_EQ(section.find(cause, line + 1), std::string::npos) << section;
    const auto panic = section.find(") panicked at suite/brain_split.cpp:");
    ASSERT_NE(panic, std::string::npos) << section;
    EXPECT_LT(line, panic) << section;
    EXPECT_THAT(section.substr(panic), HasSubstr("\n" + row.message + "\n")) << section;
  }
  EXPECT_THAT(result.out, HasSubstr("test result: FAILED. 0 passed; 2 failed;"));
}

}  // namespace
