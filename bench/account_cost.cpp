// What a test's process account costs, in the way this process accounts
// (TESTRUN_ACCOUNTING: unset/auto uses cgroups where it can make them,
// `marker` does not): one account that starts one short child (/bin/true)
// through spawn(), waits for it and ends the account, then drops it. With
// cgroups that is the account's cgroup made on the first start, the child
// born in it (clone3), the end's look at cgroup.events and the cgroup's
// removal; with the marker, the start by posix_spawn and a walk over /proc.
// Also the bare cost of one cgroup's creation and removal below the run's.
// Usage: bench_account_cost [ITERATIONS] (default 200).
// Prints "way <cgroup|marker> account_with_one_child_median_ms <m>" and,
// with cgroups, "cgroup_create_remove_median_ms <m>".
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machinery/accounting_backend.hpp"
#include "platform/machinery/process_accounting.hpp"
#include "platform/machinery/spawn.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = 200;
  if (argc > 1) std::from_chars(argv[1], argv[1] + std::string_view(argv[1]).size(), iterations);
  const char* asked = std::getenv("TESTRUN_ACCOUNTING");
  const bool marker = asked != nullptr && std::string_view(asked) == "marker";
  if (auto on = platform::enable_process_accounting(marker ? platform::AccountingWay::marker
                                                           : platform::AccountingWay::automatic);
      !on) {
    std::fprintf(stderr, "error: no accounting: %s\n", on.error().render().c_str());
    return 1;
  }
  const bool cgroups = platform::process_accounting_uses_cgroups();
  std::vector<double> accounts;
  for (int i = 0; i < iterations; ++i) {
    const auto start = Clock::now();
    {
      platform::ProcessAccount account;
      const platform::AccountScope scope(account);
      auto child = platform::spawn(platform::Command{"/bin/true", {}, {}});
      if (!child || !child->wait()) {
        std::fprintf(stderr, "error: /bin/true did not run\n");
        return 1;
      }
      (void)account.end_all(std::chrono::milliseconds(2000), std::chrono::milliseconds(1000));
    }
    accounts.push_back(ms_since(start));
  }
  std::printf("way %s account_with_one_child_median_ms %.3f\n", cgroups ? "cgroup" : "marker",
              median(accounts));
  if (cgroups) {
    const std::string dir = platform::machinery::accounting_run_cgroup() + "/bench";
    std::vector<double> cycles;
    for (int i = 0; i < iterations; ++i) {
      const auto start = Clock::now();
      if (::mkdir(dir.c_str(), 0755) != 0 || ::rmdir(dir.c_str()) != 0) {
        std::perror(dir.c_str());
        break;
      }
      cycles.push_back(ms_since(start));
    }
    if (!cycles.empty()) std::printf("cgroup_create_remove_median_ms %.3f\n", median(cycles));
  }
  (void)platform::end_all_accounted(std::chrono::milliseconds(2000));
  return 0;
}
