// Processes that leave every tie to their test but their descent: the
// bundled daemon's brain-own-env-worker fault starts, from each brain, a
// worker that leaves its session, double-forks, runs with an environment the
// brain built (nothing of the runner's marker), ignores SIGTERM and holds the
// run's standard output. Each way of accounting (TESTRUN_ACCOUNTING) names
// the worker under a test and ends it, so a caller reading the run's output
// through a pipe sees its end, and nothing of the run is left: no process,
// and no cgroup. Also: a runner inside a runner's test, the runner killed
// outright, and TESTRUN_ACCOUNTING's bad values and a hierarchy that cannot
// be used.
// POSIX only: /proc, signals, cgroup v2 and mount namespaces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "leak_harness.hpp"
#include "platform/machinery/posix/accounting_scan.hpp"
#include "platform/machinery/posix/cgroup.hpp"

namespace accounting_escape_e2e {
namespace {

using namespace std::chrono_literals;
using leak_e2e::BrainSplitRun;
using testing::HasSubstr;
namespace fs = std::filesystem;

constexpr auto RUN_LIMIT = 90'000ms;
constexpr const char* WORKER = "daemon worker --stubborn";

// The cgroup v2 hierarchy's mount point, or nothing.
std::optional<std::string> cgroup_root() {
  const auto mount =
      platform::posix::find_cgroup2_mount(platform::posix::read_small_file("/proc/self/mountinfo"));
  if (!mount) return std::nullopt;
  return mount->mount_point;
}

// Whether this machine lets a run make cgroups (as `auto` then does): a
// writable hierarchy below this process's own cgroup.
bool cgroups_here() {
  const auto own = platform::posix::own_cgroup_dir();
  return own && ::access((*own + "/cgroup.procs").c_str(), W_OK) == 0 && ::access(own->c_str(), W_OK) == 0;
}

// The cgroups a run of the runner with pid `runner` made that are still
// there, anywhere in the hierarchy.
std::vector<std::string> cgroups_left_by(std::uint32_t runner) {
  std::vector<std::string> left;
  const auto root = cgroup_root();
  if (!root) return left;
  const std::string prefix = std::string(platform::posix::RUN_CGROUP_PREFIX) + std::to_string(runner) + ".";
  std::error_code error;
  for (fs::recursive_directory_iterator it(*root, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    if (it->is_directory(error) && it->path().filename().string().starts_with(prefix)) {
      left.push_back(it->path().string());
    }
  }
  return left;
}

// Whether a report names a worker of the fault under a test's result.
using NamedUnderATest = std::function<bool(const std::string&)>;

// Pretty and terse: a leak line right after a result line (terse: after a
// row of marks) or another leak line.
bool lines_name_it(const std::string& out) {
  static const std::regex under(R"((\.\.\. ok|\.|, ended)\nleaked process \d+ \([^)]*vant\): )"
                                R"(vant daemon worker --stubborn, ended\n)");
  return std::regex_search(out, under);
}

// JSON lines: the completion event of a test carries the worker in `leaks`.
bool json_names_it(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::json::parse(line, nullptr, false);
    if (!event.is_object() || event.value("type", "") != "test" || !event.contains("leaks")) continue;
    for (const auto& leak : event["leaks"]) {
      if (leak.value("command_line", "") == "vant daemon worker --stubborn") return true;
    }
  }
  return false;
}

// JUnit: a testcase's system-err holds the worker's leak line.
bool junit_names_it(const std::string& out) {
  static const std::regex under(R"(<testcase [^>]*name="[a-z_]+"[^>]*>(?:(?!</testcase>)[\s\S])*<system-err>)"
                                R"((?:(?!</system-err>)[\s\S])*vant daemon worker --stubborn, ended)");
  return std::regex_search(out, under);
}

struct EscapeRow {
  const char* name;
  std::vector<std::string> args;
  const char* accounting;  // TESTRUN_ACCOUNTING
  NamedUnderATest named;
};

void PrintTo(const EscapeRow& row, std::ostream* out) { *out << row.name; }

class OwnEnvironmentWorker : public testing::TestWithParam<EscapeRow> {};

// The run ends for a caller that reads its output through a pipe; the
// report names the workers under a test's result and they are gone; nothing
// of the run is left, no process and no cgroup.
TEST_P(OwnEnvironmentWorker, IsNamedAndEndedAndTheCallerSeesTheEndOfOutput) {
  const EscapeRow& row = GetParam();
  if (std::string(row.accounting) == "cgroup" && !cgroups_here()) GTEST_SKIP() << "no cgroups here";
  BrainSplitRun run(row.args, {{"VANT_FAULT", "brain-own-env-worker"},
                               {"TESTRUN_UNSTABLE", "1"},
                               {"TESTRUN_ACCOUNTING", row.accounting}});
  ASSERT_TRUE(run.output_ends_within(RUN_LIMIT)) << "the caller never saw the end of the run's output:\n"
                                                 << leak_e2e::describe(run.processes());
  const auto status = run.wait_exit(leak_e2e::SETTLE);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  run.expect_nothing_left();
  EXPECT_THAT(cgroups_left_by(run.pid()), testing::IsEmpty());
  const auto& output = run.output();
  const std::string& out = output.stdout_bytes;
  EXPECT_TRUE(row.named(out)) << out << output.stderr_bytes;
  // Every worker the report names is gone.
  static const std::regex pid_of_worker(
      R"re((?:"pid": |leaked process )(\d+)[^\n]*?vant daemon worker --stubborn)re");
  std::size_t named = 0;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), pid_of_worker); it != std::sregex_iterator();
       ++it, ++named) {
    const auto pid = static_cast<std::uint32_t>(std::stoul((*it)[1]));
    EXPECT_FALSE(vant_e2e::alive(pid)) << "worker " << pid << " still runs";
  }
  EXPECT_GT(named, 0u) << out;
}

std::vector<std::string> format_args(const char* name) {
  return {"-Z", "unstable-options", "--format", name};
}

INSTANTIATE_TEST_SUITE_P(
    EveryFormat, OwnEnvironmentWorker,
    testing::Values(EscapeRow{"pretty_cgroup", {}, "cgroup", lines_name_it},
                    EscapeRow{"terse_cgroup", format_args("terse"), "cgroup", lines_name_it},
                    EscapeRow{"json_cgroup", format_args("json"), "cgroup", json_names_it},
                    EscapeRow{"junit_cgroup", format_args("junit"), "cgroup", junit_names_it},
                    EscapeRow{"pretty_marker", {}, "marker", lines_name_it},
                    EscapeRow{"json_marker", format_args("json"), "marker", json_names_it}),
    [](const testing::TestParamInfo<EscapeRow>& param_info) { return std::string(param_info.param.name); });

// Killed outright while workers run. With cgroups the sentinel ends every
// member of the run's cgroup and removes it: nothing is left. With the
// marker alone the promise is smaller: every process that carries the marker
// ends (brokers, brains), but a worker with an environment of its own is
// known to the runner only as an orphan it was given, and the sentinel, a
// process of its own, never learns of those: such workers outlive the run
// (this test's owner ends them).
TEST(OwnEnvironmentWorker, RunnerKilledOutright) {
  for (const char* accounting : {"cgroup", "marker"}) {
    SCOPED_TRACE(accounting);
    const bool cgroups = std::string(accounting) == "cgroup";
    if (cgroups && !cgroups_here()) continue;
    BrainSplitRun run({}, {{"VANT_FAULT", "brain-own-env-worker"}, {"TESTRUN_ACCOUNTING", accounting}});
    const auto workers = [&] {
      std::vector<leak_e2e::RunProcess> found;
      for (const auto& process : run.processes()) {
        if (process.cmdline.ends_with(WORKER)) found.push_back(process);
      }
      return found;
    };
    ASSERT_TRUE(vant_e2e::eventually([&] { return !workers().empty(); }, 20'000ms))
        << leak_e2e::describe(run.processes());
    vant_e2e::send_signal(run.pid(), "KILL");
    ASSERT_TRUE(run.wait_exit(leak_e2e::SETTLE));
    if (cgroups) {
      run.expect_nothing_left();
      EXPECT_TRUE(vant_e2e::eventually([&] { return cgroups_left_by(run.pid()).empty(); }, leak_e2e::SETTLE))
          << testing::PrintToString(cgroups_left_by(run.pid()));
    } else {
      // Everything but the workers goes.
      const auto others_gone = [&] {
        const auto left = run.processes();
        return std::all_of(left.begin(), left.end(),
                           [](const auto& process) { return process.cmdline.ends_with(WORKER); });
      };
      EXPECT_TRUE(vant_e2e::eventually(others_gone, leak_e2e::SETTLE)) << leak_e2e::describe(run.processes());
    }
  }
}

// A runner started by a test of another runner makes its run's cgroup inside
// that test's cgroup: the outer test's end names the inner runner, and ends
// it with everything it ran, its cgroups too.
TEST(NestedRunner, LivesInsideTheOuterTestsCgroupAndEndsWithIt) {
  if (!cgroups_here()) GTEST_SKIP() << "no cgroups here";
  auto dir = platform::TempDir::create();
  ASSERT_TRUE(dir);
  const auto run =
      e2e::run({e2e::bin("leak_suite"),
                {"--exact", "nests::leaves_a_runner_running", "--show-output"},
                {{"LEAK_SUITE_NESTED", "1"}, {"LEAK_SUITE_PID_FILE", dir->path() + "/worker.pid"}},
                60'000ms});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  std::smatch found;
  const std::string prefix = platform::posix::RUN_CGROUP_PREFIX;
  ASSERT_TRUE(std::regex_search(run.out, found,
                                std::regex("inner worker (\\d+) cgroup=\\S*/" + prefix +
                                           "\\d+\\.\\d+/test-\\d+/" + prefix + "\\d+\\.\\d+/test-\\d+\n")))
      << run.out;
  const auto worker = static_cast<std::uint32_t>(std::stoul(found[1]));
  EXPECT_FALSE(vant_e2e::alive(worker)) << "the inner runner's worker outlived the outer test";
  EXPECT_THAT(run.out, HasSubstr("/proc/self/exe --exact hangs::escapes_then_blocks, ended\n"));
  EXPECT_THAT(run.out, testing::ContainsRegex("leaked process [0-9]+ \\([^)]*sleep\\): sleep 1005, ended\n"));
  const auto root = cgroup_root();
  ASSERT_TRUE(root);
  EXPECT_THAT(leak_e2e::processes_of(dir->path()), testing::IsEmpty());
}

TEST(AccountingWay, UnknownValuesAreRefusedBeforeAnythingRuns) {
  for (const std::string value : {"", "cgroups", "AUTO", "marker ", "none"}) {
    SCOPED_TRACE("TESTRUN_ACCOUNTING=" + value);
    const auto run = e2e::run({e2e::bin("leak_suite"), {}, {{"TESTRUN_ACCOUNTING", value}}});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "error: TESTRUN_ACCOUNTING is `" + value + "`, should be auto, cgroup or marker\n");
  }
}

// In a mount namespace of its own, the hierarchy made read-only or taken
// away: `auto` runs on the marker with every leak still named and ended;
// `cgroup` refuses before anything runs, naming the path and the error.
TEST(AccountingWay, AHierarchyThatCannotBeUsedFallsBackOrIsRefused) {
  const auto root = cgroup_root();
  if (!root || ::geteuid() != 0) GTEST_SKIP() << "needs a cgroup v2 hierarchy and the right to remount it";
  struct Row {
    const char* name;
    std::string prepare;
    const char* says;
  };
  const Row rows[] = {
      {"read-only", "mount -o remount,bind,ro " + *root, "Read-only file system"},
      {"missing", "umount -l " + *root, "no cgroup v2 hierarchy is mounted"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto in_namespace = [&](const std::string& accounting) {
      return e2e::run(
          {"/usr/bin/unshare",
           {"--mount", "--propagation", "private", "/bin/sh", "-c", row.prepare + " && exec \"$0\" \"$@\"",
            e2e::bin("leak_suite"), "--exact", "leaks::escapes_and_passes"},
           {{"TESTRUN_ACCOUNTING", accounting}},
           30'000ms});
    };
    const auto refused = in_namespace("cgroup");
    EXPECT_EQ(refused.exit_code, 101) << refused.out << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_THAT(refused.err,
                testing::StartsWith("error: TESTRUN_ACCOUNTING is `cgroup`, but no cgroup can be "
                                    "made here: "));
    EXPECT_THAT(refused.err, HasSubstr(row.says));
    const auto fallback = in_namespace("auto");
    EXPECT_EQ(fallback.exit_code, 0) << fallback.out << fallback.err;
    EXPECT_THAT(fallback.out,
                testing::ContainsRegex("leaked process [0-9]+ \\([^)]*sleep\\): sleep 1001, ended"));
  }
}

}  // namespace
}  // namespace accounting_escape_e2e
