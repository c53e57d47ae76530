// Process accounting on POSIX: accounts find the processes of their own tree
// (also those that left it through a new session and a lost parent, and
// those that replaced their environment) and no other account's, end them,
// and the subreaper's reaping of adopted orphans never takes the exit status
// a Child::wait() is waiting for.
// POSIX only: /bin/sh, setsid, /proc and zombies. An executable of its own:
// the process becomes a child subreaper, which would change what the other
// platform tests' processes see. It runs twice: as a run does here (cgroups
// where this process may make them) and with TESTRUN_ACCOUNTING=marker set
// (the environment marker and the owned orphans).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/machinery/accounting_backend.hpp"
#include "platform/machinery/posix/accounting_scan.hpp"
#include "platform/machinery/posix/cgroup.hpp"
#include "platform/machinery/posix/reaper.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "platform/machinery/process_accounting.hpp"
#include "platform/machinery/spawn.hpp"

namespace {

using namespace std::chrono_literals;

constexpr auto SETTLE = 5s;

template <typename Predicate>
bool eventually_true(Predicate holds) {
  const auto deadline = std::chrono::steady_clock::now() + SETTLE;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::string cmdline_of(std::uint32_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Whether the process ignores SIGTERM (its SigIgn mask in /proc/PID/status).
bool ignores_sigterm(std::uint32_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(file, line);) {
    if (!line.starts_with("SigIgn:")) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return ((mask >> (SIGTERM - 1)) & 1u) != 0;
  }
  return false;
}

bool is_gone(std::uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0; }

// Runs `script` through /bin/sh on the calling thread (in its current
// account) and returns the pid it prints.
std::uint32_t start_through_shell(const std::string& script) {
  platform::Command command;
  command.program = "/bin/sh";
  command.args = {"-c", script};
  const auto done = platform::run_to_completion(command);
  EXPECT_TRUE(done && done->status.success());
  if (!done) return 0;
  return static_cast<std::uint32_t>(std::stoul(done->output.stdout_bytes));
}

// A sleep in a session of its own whose parent, the shell, ends at once.
std::uint32_t start_escaping_sleep(const std::string& seconds) {
  const auto pid = start_through_shell("setsid sleep " + seconds + " </dev/null >/dev/null 2>&1 & echo $!");
  const std::string expected = std::string("sleep") + '\0' + seconds + '\0';
  EXPECT_TRUE(eventually_true([&] { return cmdline_of(pid) == expected; }));
  return pid;
}

TEST(ProcessAccounting, EachAccountFindsAndEndsOnlyItsOwnEscapedProcesses) {
  ASSERT_TRUE(platform::process_accounting_enabled());
  platform::ProcessAccount first;
  platform::ProcessAccount second;
  std::uint32_t first_pid = 0;
  std::uint32_t second_pid = 0;
  // Started from two threads at once, each in its own account.
  std::thread first_thread([&] {
    const platform::AccountScope scope(first);
    first_pid = start_escaping_sleep("1011");
  });
  std::thread second_thread([&] {
    const platform::AccountScope scope(second);
    second_pid = start_escaping_sleep("1012");
  });
  first_thread.join();
  second_thread.join();
  ASSERT_NE(first_pid, 0u);
  ASSERT_NE(second_pid, 0u);

  const auto first_live = first.live();
  ASSERT_EQ(first_live.size(), 1u);
  EXPECT_EQ(first_live[0].pid, first_pid);
  EXPECT_EQ(first_live[0].command_line, "sleep 1011");
  EXPECT_TRUE(first_live[0].program.ends_with("sleep")) << first_live[0].program;
  const auto second_live = second.live();
  ASSERT_EQ(second_live.size(), 1u);
  EXPECT_EQ(second_live[0].pid, second_pid);

  const auto ended = first.end_all(2s);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].pid, first_pid);
  EXPECT_TRUE(eventually_true([&] { return is_gone(first_pid); })) << "the ended sleep is still there";
  EXPECT_TRUE(first.live().empty());
  EXPECT_FALSE(is_gone(second_pid)) << "ending one account ended another's process";
  EXPECT_EQ(second.end_all(2s).size(), 1u);
  EXPECT_TRUE(eventually_true([&] { return is_gone(second_pid); }));
  // Nothing left: a second end finds nothing and is no error.
  EXPECT_TRUE(second.end_all(2s).empty());
}

TEST(ProcessAccounting, AProcessThatIgnoresThePoliteRequestIsStillEnded) {
  platform::ProcessAccount account;
  std::uint32_t pid = 0;
  {
    const platform::AccountScope scope(account);
    pid = start_through_shell(
        "setsid sh -c 'trap \"\" TERM; while :; do sleep 1; done' </dev/null >/dev/null 2>&1 & echo $!");
  }
  // Asked only once the shell ignores the request.
  ASSERT_TRUE(eventually_true([&] { return ignores_sigterm(pid); }));
  const auto started = std::chrono::steady_clock::now();
  const auto ended = account.end_all(300ms);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms) << "ended before the grace was over";
  EXPECT_FALSE(ended.empty());
  EXPECT_TRUE(eventually_true([&] { return is_gone(pid); }));
  EXPECT_TRUE(account.live().empty()) << "the loop's own children were left";
}

// What ends on its own within the settling time is no leak; what still runs
// after it is.
TEST(ProcessAccounting, OnlyWhatOutlivesTheSettlingTimeIsEnded) {
  platform::ProcessAccount account;
  std::uint32_t quick = 0;
  std::uint32_t lasting = 0;
  {
    const platform::AccountScope scope(account);
    quick = start_escaping_sleep("0.2");
    lasting = start_escaping_sleep("1013");
  }
  const auto ended = account.end_all(2s, 1500ms);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].pid, lasting);
  EXPECT_TRUE(eventually_true([&] { return is_gone(quick) && is_gone(lasting); }));
}

TEST(ProcessAccounting, ThreadsWithoutAnAccountMarkNothing) {
  platform::Command command;
  command.program = "/bin/sh";
  command.args = {"-c", "echo \"${TESTRUN_ACCOUNT:-none}\""};
  const auto unmarked = platform::run_to_completion(command);
  ASSERT_TRUE(unmarked);
  EXPECT_EQ(unmarked->output.stdout_bytes, "none\n");

  platform::ProcessAccount account;
  const platform::AccountScope scope(account);
  const auto marked = platform::run_to_completion(command);
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->output.stdout_bytes, account.marker() + "\n");
}

// A descendant that starts its program with an environment of its own
// carries no marker. With cgroups it is a member of its account's cgroup,
// and of no other's; without, it comes to the runner as an orphan when its
// parent ends, and belongs to every account that had started processes then.
TEST(ProcessAccounting, AProcessWithAnEnvironmentOfItsOwnIsStillAccounted) {
  platform::ProcessAccount busy;
  platform::ProcessAccount account;
  std::uint32_t busy_pid = 0;
  std::uint32_t pid = 0;
  {
    const platform::AccountScope scope(busy);
    busy_pid = start_escaping_sleep("1015");
  }
  {
    const platform::AccountScope scope(account);
    pid = start_through_shell("setsid env -i /bin/sleep 1014 </dev/null >/dev/null 2>&1 & echo $!");
  }
  ASSERT_TRUE(eventually_true([&] {
    return cmdline_of(pid) == std::string(
                                  "/bin/sleep\0"
                                  "1014\0",
                                  16);
  }));
  const auto ended = account.end_all(2s);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].pid, pid);
  EXPECT_EQ(ended[0].command_line, "/bin/sleep 1014");
  EXPECT_TRUE(eventually_true([&] { return is_gone(pid); }));
  // The busy account names it too only where no cgroup told them apart.
  const auto busy_ended = busy.end_all(2s);
  std::vector<std::uint32_t> named;
  for (const auto& process : busy_ended) named.push_back(process.pid);
  if (platform::process_accounting_uses_cgroups()) {
    EXPECT_EQ(named, std::vector<std::uint32_t>{busy_pid});
  } else {
    EXPECT_EQ(named.size(), 2u);
    EXPECT_NE(std::find(named.begin(), named.end(), pid), named.end()) << "the orphan is not named";
  }
  EXPECT_TRUE(eventually_true([&] { return is_gone(busy_pid); }));
}

// The children of an account are born in its cgroup, which is made on the
// first start only and removed with the account; the run's cgroup goes with
// the run's end (checked after the tests, in main).
TEST(ProcessAccounting, AnAccountsCgroupIsMadeOnItsFirstStartAndRemovedWithIt) {
  if (!platform::process_accounting_uses_cgroups()) GTEST_SKIP() << "no cgroups here";
  const std::string run = platform::machinery::accounting_run_cgroup();
  const auto below_run = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(run)) {
      if (entry.is_directory()) found.push_back(entry.path().string());
    }
    return found;
  };
  const auto before = below_run();
  std::string cgroup_of_child;
  {
    platform::ProcessAccount account;
    EXPECT_EQ(below_run(), before) << "a cgroup for an account that started nothing";
    const platform::AccountScope scope(account);
    platform::Command command;
    command.program = "/bin/sh";
    command.args = {"-c", "cat /proc/self/cgroup"};
    const auto done = platform::run_to_completion(command);
    ASSERT_TRUE(done) << done.error().render();
    cgroup_of_child = done->output.stdout_bytes;
    const auto after = below_run();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_TRUE(account.end_all(2s).empty());
  }
  const std::string relative =
      run.substr(platform::posix::find_cgroup2_mount(platform::posix::read_small_file("/proc/self/mountinfo"))
                     ->mount_point.size());
  EXPECT_NE(("\n" + cgroup_of_child).find("\n0::" + relative + "/test-"), std::string::npos)
      << cgroup_of_child;
  EXPECT_EQ(below_run(), before) << "the account's cgroup stayed";
}

TEST(Cgroup2, TheHierarchyAndOwnCgroupAreReadFromProc) {
  struct Row {
    const char* name;
    const char* mountinfo;
    std::optional<platform::posix::Cgroup2Mount> expected;
  };
  const Row rows[] = {
      {"pure v2", "25 1 0:23 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n",
       platform::posix::Cgroup2Mount{"/sys/fs/cgroup", "/"}},
      {"hybrid",
       "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
       "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime shared:9 - cgroup2 cgroup2 rw\n",
       platform::posix::Cgroup2Mount{"/sys/fs/cgroup/unified", "/"}},
      {"a part, an escaped blank", "41 31 0:38 /a\\040b /mnt/c\\040g rw - cgroup2 none rw\n",
       platform::posix::Cgroup2Mount{"/mnt/c g", "/a b"}},
      {"v1 only", "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(platform::posix::find_cgroup2_mount(row.mountinfo), row.expected);
  }
  EXPECT_EQ(platform::posix::find_own_cgroup_path("4:memory:/x\n0::/user.slice/a b\n"), "/user.slice/a b");
  EXPECT_EQ(platform::posix::find_own_cgroup_path("4:memory:/x\n"), std::nullopt);
}

// When the orphan of another process of the account ends, relative to the
// fixture's own child and its wait(). Each process ends when the test
// creates its file, so the order is the test's, not the scheduler's.
enum class OrphanEnds { before_the_child, after_the_wait, during_the_wait, both_ended_before_the_wait };

class AdoptedOrphans : public testing::TestWithParam<OrphanEnds> {};

char state_of(std::uint32_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

TEST_P(AdoptedOrphans, AreReapedWithoutTakingTheWaitedStatus) {
  const OrphanEnds order = GetParam();
  auto dir = platform::TempDir::create();
  ASSERT_TRUE(dir);
  const std::string child_go = dir->path() + "/child_go";
  const std::string orphan_go = dir->path() + "/orphan_go";
  const auto release = [](const std::string& path) { std::ofstream{path}; };
  const auto wait_for = [](const std::string& path) {
    return "while [ ! -e '" + path + "' ]; do sleep 0.01; done; ";
  };
  platform::ProcessAccount account;
  const platform::AccountScope scope(account);
  platform::Command command;
  command.program = "/bin/sh";
  command.args = {"-c", wait_for(child_go) + "exit 7"};
  auto child = platform::spawn(command);
  ASSERT_TRUE(child);
  // The shell starts the orphan-to-be and ends: its subshell comes to us.
  const auto orphan =
      start_through_shell("(" + wait_for(orphan_go) + "exit 3) </dev/null >/dev/null 2>&1 & echo $!");
  // Whatever happens below, nothing waits for a file forever.
  struct Releaser {
    std::function<void()> release_all;
    ~Releaser() { release_all(); }
  } releaser{[&] {
    release(child_go);
    release(orphan_go);
  }};
  std::thread during;
  std::atomic<bool> waiting{false};
  switch (order) {
    case OrphanEnds::before_the_child:
      release(orphan_go);
      ASSERT_TRUE(eventually_true([&] { return is_gone(orphan); }));
      release(child_go);
      break;
    case OrphanEnds::after_the_wait: release(child_go); break;
    case OrphanEnds::during_the_wait:
      during = std::thread([&] {
        while (!waiting.load()) std::this_thread::sleep_for(1ms);
        release(orphan_go);
        eventually_true([&] { return is_gone(orphan); });
        release(child_go);
      });
      break;
    case OrphanEnds::both_ended_before_the_wait:
      release(child_go);
      release(orphan_go);
      // Both have ended; the child waits as a zombie of ours, the orphan may
      // have been reaped already. A sweep must take the orphan and leave the
      // child.
      ASSERT_TRUE(eventually_true([&] { return state_of(child->pid()) == 'Z'; }));
      ASSERT_TRUE(eventually_true([&] { return is_gone(orphan) || state_of(orphan) == 'Z'; }));
      platform::posix::reap_adopted_orphans();
      platform::posix::reap_adopted_orphans();
      break;
  }
  waiting.store(true);
  const auto status = child->wait();
  if (during.joinable()) during.join();
  ASSERT_TRUE(status) << status.error().render();
  EXPECT_EQ(status->code, 7);
  if (order == OrphanEnds::after_the_wait) {
    EXPECT_FALSE(is_gone(orphan)) << "the orphan ended before the wait returned";
    release(orphan_go);
  }
  // The orphan is reaped (not a zombie of ours), whenever it ended.
  EXPECT_TRUE(eventually_true([&] { return is_gone(orphan); })) << "orphan " << orphan << " left";
  EXPECT_TRUE(eventually_true([] { return platform::posix::ended_children().empty(); }))
      << "a zombie of ours stayed";
}

std::string order_name(const testing::TestParamInfo<OrphanEnds>& order) {
  switch (order.param) {
    case OrphanEnds::before_the_child: return "before_the_child";
    case OrphanEnds::after_the_wait: return "after_the_wait";
    case OrphanEnds::during_the_wait: return "during_the_wait";
    case OrphanEnds::both_ended_before_the_wait: return "both_ended_before_the_wait";
  }
  return "unknown";
}

INSTANTIATE_TEST_SUITE_P(SpawnAndExitOrders, AdoptedOrphans,
                         testing::Values(OrphanEnds::before_the_child, OrphanEnds::after_the_wait,
                                         OrphanEnds::during_the_wait, OrphanEnds::both_ended_before_the_wait),
                         order_name);

}  // namespace

int main(int argc, char** argv) {
  // As the runner does it, before any thread starts.
  const char* way = std::getenv("TESTRUN_ACCOUNTING");
  if (!platform::enable_process_accounting(way != nullptr && std::string(way) == "marker"
                                               ? platform::AccountingWay::marker
                                               : platform::AccountingWay::automatic)) {
    return 1;
  }
  const std::string run = platform::machinery::accounting_run_cgroup();
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  // The run's end removes its cgroup with every cgroup below it.
  (void)platform::end_all_accounted(std::chrono::milliseconds(2000));
  if (!run.empty() && std::filesystem::exists(run)) {
    std::fprintf(stderr, "the run's cgroup %s is left\n", run.c_str());
    return 1;
  }
  return status;
}
