// The status probe against small stand-in status programs: only standard
// output counts, the exit status does not, the invocation is exact, and a
// program that cannot start fails the scenario at the probe's statement.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "runner/core/capture.hpp"
#include "runner/core/panic.hpp"
#include "suite/brain_split.hpp"

namespace {

struct StatusRow {
  std::string script;
  bool running;
};

class SuiteStatus : public ::testing::Test {
 protected:
  bool probe(const std::string& script) {
    brain_split::RealDaemonOps ops(TEST_DATA_DIR "/suite/" + script);
    return brain_split::daemon_reports_running(ops, ops.daemon_exe_path(), home_.path());
  }

  void SetUp() override { std::ofstream(home_.path() + "/marker") << "home"; }

  platform::TempDir home_ = platform::TempDir::create().value();
};

TEST_F(SuiteStatus, OnlyStandardOutputDecides) {
  const std::vector<StatusRow> rows = {
      {"status_stderr_only.sh", false},  {"status_not_running.sh", false},
      {"status_running_exit3.sh", true}, {"status_checks_invocation.sh", true},
      {"status_floods_stderr.sh", true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(probe(row.script), row.running) << row.script;
  }
}

TEST_F(SuiteStatus, ProgramThatCannotStartFailsWithItsError) {
  runner::CaptureBuffer buffer;
  auto previous = runner::set_thread_capture(&buffer);
  std::string message;
  try {
    probe("no_such_status_program");
  } catch (const runner::Panic& panic) {
    message = panic.message();
  }
  runner::set_thread_capture(previous);
  const std::string expected = "run vant daemon status: " + platform::Error::from_os(2).render();
  EXPECT_EQ(message, expected);
  EXPECT_NE(buffer.contents().find("panicked at suite/brain_split.cpp:"), std::string::npos);
}

}  // namespace
