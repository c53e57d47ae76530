// brain_split against a daemon that ends before its brain comes up: each test
// still waits out the whole breadcrumb window and fails with the brain
// message, and one captured line ahead of the panic names the daemon's exit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/e2e_support.hpp"

namespace {

using testing::HasSubstr;

// The captured section of `test` in a pretty report: from its header to the
// next header or the failures list.
std::string captured_section(const std::string& out, const std::string& test) {
  const std::string header = "\n---- " + test + " stdout ----\n";
  const auto start = out.find(header);
  if (start == std::string::npos) return "";
  const auto body = start + header.size();
  const auto end = std::min(out.find("\n---- ", body), out.find("\nfailures:\n", body));
  return out.substr(body, end == std::string::npos ? std::string::npos : end - body);
}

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
    const std::string section = captured_section(result.out, row.test);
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
