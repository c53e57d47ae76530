// The runner's entry: parse the command line, then list or run the table,
// and end the process with the status the outcome calls for.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "platform/env.hpp"
#include "platform/file.hpp"
#include "platform/machinery/interrupt.hpp"
#include "platform/machinery/process_accounting.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "platform/std_streams.hpp"
#include "runner/core/panic.hpp"
#include "runner/core/terminate_guard.hpp"
#include "runner/driver/listing.hpp"
#include "runner/driver/report_stream.hpp"
#include "runner/driver/run_report.hpp"
#include "runner/execute/child_job.hpp"
#include "runner/options/parse_options.hpp"
#include "runner/options/run_options.hpp"
#include "runner/options/test_system.hpp"
#include "runner/runner.hpp"
#include "runner/select/suite_rows.hpp"

namespace runner {
namespace {

constexpr int ERROR_STATUS = 101;

// Ends the process at once. Workers abandoned by a fail-fast stop or an I/O
// error may still be running: the processes they started and their
// temporary directories are cleaned up first, as after an interrupt, and
// static destructors must not pull the runner's state out from under them,
// so only the standard streams are flushed. An interrupted run ends by its
// signal instead, once the clean-up is done, not with a status of its own.
[[noreturn]] void end_process(int status) {
  platform::clean_up_before_exit();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

[[noreturn]] void fail_with(std::string_view line) {
  // Nothing is said about an error that an interrupt's clean-up caused.
  platform::hold_exit_during_interrupt();
  (void)platform::write_stderr(line);
  end_process(ERROR_STATUS);
}

// The guard is in place for the run only, and removed on every way out.
class TerminateGuardScope {
 public:
  explicit TerminateGuardScope(bool install) {
    if (install) install_terminate_guard();
  }
  ~TerminateGuardScope() { remove_terminate_guard(); }
  TerminateGuardScope(const TerminateGuardScope&) = delete;
  TerminateGuardScope& operator=(const TerminateGuardScope&) = delete;
};

void drive(std::span<const TestCase> table, ChildSide child_side) {
  // A suite with a table only, or with registered tests only, runs its rows
  // where they are: no copy of what may be a large set of rows.
  std::vector<TestCase> merged;
  std::span<const TestCase> rows = table;
  if (table.empty()) {
    rows = registered_tests_by_name();
  } else if (!registered_tests().empty()) {
    merged = suite_rows(table, registered_tests());
    rows = merged;
  }
  if (const std::string duplicates = duplicate_name_errors(rows); !duplicates.empty()) fail_with(duplicates);

  if (child_side == ChildSide::answered) {
    if (const auto status = run_child_side(rows)) end_process(*status);
  }

  const std::vector<std::string> arguments = platform::process_arguments();

  const auto parsed = parse_run_options(arguments);
  if (!parsed) fail_with("error: " + parsed.error() + "\n");
  if (std::holds_alternative<UsageShown>(*parsed)) return;
  const RunOptions& options = std::get<RunOptions>(*parsed);
  if (auto claimed = claim_stdout_for_report(options); !claimed) {
    fail_with("error: cannot keep standard output for the report: " + claimed.error().detailed() + "\n");
  }

  if (options.list) {
    if (auto listed = list_tests(options, rows); !listed) {
      fail_with("error: io error when listing tests: " + listed.error().detailed() + "\n");
    }
    return;
  }

  // Tells a test system that started a sharded run that the shards are
  // honoured. A listing runs nothing and touches nothing.
  if (options.shard_status_file) {
    if (auto touched = platform::OutputFile::create(*options.shard_status_file); !touched) {
      fail_with("error: cannot create the " + std::string(SHARD_STATUS_FILE_VAR) + " file `" +
                *options.shard_status_file + "`: " + touched.error().detailed() + "\n");
    }
  }

  // Interrupted or killed, no destructor would run: the processes running
  // tests started, and their temporary directories, would outlive the run.
  // Installed while the process is still single-threaded. Accounting first,
  // so the sentinel forked below learns the run's marker. Without either the
  // run goes ahead unprotected, and says so; only a run that asked for
  // cgroups refuses to go on without them.
  if (options.leaks != LeakPolicy::ignore) {
    const auto way = options.accounting == AccountingChoice::cgroup   ? platform::AccountingWay::cgroup
                     : options.accounting == AccountingChoice::marker ? platform::AccountingWay::marker
                                                                      : platform::AccountingWay::automatic;
    if (auto on = platform::enable_process_accounting(way); !on) {
      if (way == platform::AccountingWay::cgroup) {
        fail_with("error: " + std::string(ACCOUNTING_VAR) +
                  " is `cgroup`, but no cgroup can be made here: " + on.error().render() + "\n");
      }
      (void)platform::write_stderr(
          "warning: this system cannot account for the processes a test starts: leaked processes are "
          "neither reported nor ended\n");
    }
  }
  if (const auto installed = platform::install_interrupt_cleanup(); !installed) {
    (void)platform::write_stderr("warning: no clean-up on interrupt (" + installed.error().render() +
                                 "): an interrupted run may leave its tests' processes and temporary "
                                 "directories behind\n");
  }
  // Temporary directories go somewhere the user did not name: say where.
  if (const auto notice = platform::temp_directory_notice()) (void)platform::write_stderr(*notice + "\n");

  IoValue<bool> result = [&] {
    TerminateGuardScope guard(!options.no_capture);
    return run_tests_with_report(options, rows);
  }();
  // Each test's leaks were ended when it ended; whatever of the run is still
  // running now (started outside any test) ends with the run.
  (void)platform::end_all_accounted(platform::INTERRUPT_GRACE);
  if (!result) fail_with("error: " + result.error().detailed() + "\n");
  if (!*result) end_process(ERROR_STATUS);
}

}  // namespace

void run_driver(std::span<const TestCase> table, ChildSide child_side) {
  // Before anything is opened: a file the runner opens must never become its
  // standard output (the log file would get the report).
  platform::occupy_closed_standard_streams();
  // The reports are bytes: no "\r" may be added before a "\n" (Windows).
  platform::use_binary_standard_streams();
  // A closed standard output must end the run with its I/O error, not kill
  // the process silently.
  platform::report_broken_pipes_as_errors();
  try {
    drive(table, child_side);
    platform::hold_exit_during_interrupt();
  } catch (const Panic&) {
    // The report is already on standard error: the driver's thread has no
    // capture.
    end_process(ERROR_STATUS);
  } catch (const std::exception& error) {
    fail_with(std::string("error: ") + error.what() + "\n");
  }
}

void run_driver(ChildSide child_side) { run_driver(std::span<const TestCase>{}, child_side); }

}  // namespace runner
