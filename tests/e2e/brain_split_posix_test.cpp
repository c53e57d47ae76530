// brain_split runs whose temporary directory is chosen through TMPDIR and
// watched from outside through /proc: tiny worker stacks leave nothing
// behind, and a home that cannot be made is named in the captured output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/machinery/temp_dir.hpp"
#include "support/e2e_support.hpp"
#include "tests/common/run_leftovers.hpp"

namespace {

using testing::HasSubstr;

// Live (not zombie) processes whose environment holds TMPDIR=<tmpdir>: what
// a run with that TMPDIR started and did not stop.
std::vector<std::string> processes_with_tmpdir(const std::string& tmpdir) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = e2e::read_file("/proc/" + pid + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || stat.size() < close + 3 || stat[close + 2] == 'Z') continue;
    const std::string environ = e2e::read_file("/proc/" + pid + "/environ");
    if (environ.find(std::string("TMPDIR=") + tmpdir + '\0') == std::string::npos) continue;
    found.push_back(pid + " " + e2e::read_file("/proc/" + pid + "/cmdline"));
  }
  return found;
}

// Worker stacks far below 2 MiB: the runner's own code must not overflow
// them (too small a request is raised), and the run ends as a normal one,
// leaving neither a process nor a home behind.
TEST(BrainSplit, PassesWithTinyWorkerStacks) {
  for (const char* size : {"16384", "32768", "65536"}) {
    SCOPED_TRACE(std::string("TESTRUN_MIN_STACK=") + size);
    const auto tmpdir = platform::TempDir::create();
    ASSERT_TRUE(tmpdir) << tmpdir.error().render();
    const auto result = e2e::brain_split({}, {{"TESTRUN_MIN_STACK", size}, {"TMPDIR", tmpdir->path()}});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.signal, std::nullopt);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("test result: ok. 2 passed; 0 failed;"));
    // A stopped broker's brain goes with it, a moment later.
    auto left = processes_with_tmpdir(tmpdir->path());
    for (int i = 0; i < 100 && !left.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      left = processes_with_tmpdir(tmpdir->path());
    }
    EXPECT_THAT(left, testing::IsEmpty());
    EXPECT_TRUE(test_support::holds_nothing_of_the_run(tmpdir->path()));
  }
}

// The failure text of a home that cannot be made names no directory; the
// test's captured output has one line that does.
TEST(BrainSplit, HomeThatCannotBeMadeIsNamedInTheCapturedOutput) {
  const auto tmpdir = platform::TempDir::create();
  ASSERT_TRUE(tmpdir) << tmpdir.error().render();
  const std::string missing = tmpdir->path() + "/missing";
  const auto result = e2e::brain_split({e2e::BROKER_TEST}, {{"TMPDIR", missing}});
  EXPECT_EQ(result.exit_code, 101) << result.out << result.err;
  // The record's only line, then the panic report.
  EXPECT_THAT(result.out, HasSubstr(std::string("\n---- ") + e2e::BROKER_TEST +
                                    " stdout ----\nfixture record (time since the scenario started):\n"));
  EXPECT_THAT(result.out, HasSubstr("s  could not create a daemon home in " + missing +
                                    ": No such file or directory (os error 2)\n\nthread '"));
  EXPECT_THAT(result.out, HasSubstr("\na step that must succeed returned an error: No such file or "
                                    "directory (os error 2)\n"));
}

}  // namespace
