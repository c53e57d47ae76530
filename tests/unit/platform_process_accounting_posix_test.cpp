// Process accounting on POSIX: accounts find the processes of their own tree
// (also those that left it through a new session and a lost parent) and no
// other account's, end them, and the subreaper's reaping of adopted orphans
// never takes the exit status a Child::wait() is waiting for.
// POSIX only: /bin/sh, setsid, /proc and zombies. An executable of its own:
// the process becomes a child subreaper, which would change what the other
// platform tests' processes see.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/machinery/posix/accounting_scan.hpp"
#include "platform/machinery/posix/reaper.hpp"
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

// When the orphan of another process of the account ends, relative to the
// fixture's own child and its wait().
enum class OrphanEnds { before_the_child, after_the_wait, during_the_wait, both_ended_before_the_wait };

struct ReapRow {
  OrphanEnds order;
  const char* child_sleep;   // seconds before the fixture's child exits 7
  const char* orphan_sleep;  // seconds before the orphan exits 3
};

class AdoptedOrphans : public testing::TestWithParam<ReapRow> {};

TEST_P(AdoptedOrphans, AreReapedWithoutTakingTheWaitedStatus) {
  const ReapRow row = GetParam();
  platform::ProcessAccount account;
  const platform::AccountScope scope(account);
  platform::Command command;
  command.program = "/bin/sh";
  command.args = {"-c", std::string("sleep ") + row.child_sleep + "; exit 7"};
  auto child = platform::spawn(command);
  ASSERT_TRUE(child);
  // The shell starts the orphan-to-be and ends: its subshell comes to us.
  const auto orphan = start_through_shell(std::string("(sleep ") + row.orphan_sleep +
                                          "; exit 3) </dev/null >/dev/null 2>&1 & echo $!");
  if (row.order == OrphanEnds::both_ended_before_the_wait) {
    // Both are zombies now; a sweep must take the orphan and leave the child.
    std::this_thread::sleep_for(300ms);
    platform::posix::reap_adopted_orphans();
    platform::posix::reap_adopted_orphans();
  }
  if (row.order == OrphanEnds::before_the_child) {
    ASSERT_TRUE(eventually_true([&] { return is_gone(orphan); }));
  }
  const auto status = child->wait();
  ASSERT_TRUE(status) << status.error().render();
  EXPECT_EQ(status->code, 7);
  // The orphan is reaped (not a zombie of ours), whenever it ended.
  EXPECT_TRUE(eventually_true([&] { return is_gone(orphan); })) << "orphan " << orphan << " left";
  EXPECT_TRUE(eventually_true([] { return platform::posix::ended_children().empty(); }))
      << "a zombie of ours stayed";
}

INSTANTIATE_TEST_SUITE_P(SpawnAndExitOrders, AdoptedOrphans,
                         testing::Values(ReapRow{OrphanEnds::before_the_child, "0.5", "0"},
                                         ReapRow{OrphanEnds::after_the_wait, "0", "0.5"},
                                         ReapRow{OrphanEnds::during_the_wait, "0.6", "0.2"},
                                         ReapRow{OrphanEnds::both_ended_before_the_wait, "0", "0"}));

}  // namespace

int main(int argc, char** argv) {
  // As the runner does it, before any thread starts.
  if (!platform::enable_process_accounting()) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
