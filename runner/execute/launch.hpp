// Starting one test: ignored tests complete at once, measured benchmarks run
// on the calling thread, everything else runs as a job on a named worker
// thread (or, when the system refuses more threads for now, inline). The job
// captures the test's output, catches its panic, applies the leak policy to
// its process account and sends the completion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/machinery/process_accounting.hpp"
#include "platform/thread.hpp"
#include "runner/core/test_case.hpp"
#include "runner/events/events.hpp"
#include "runner/execute/hang_watch.hpp"
#include "runner/execute/leak_policy.hpp"
#include "runner/execute/result_channel.hpp"
#include "runner/options/run_options.hpp"
#include "runner/select/select.hpp"

namespace runner {

// In-process runs every test inside this process; out-of-process starts a
// child copy of the executable per test (only for builds whose panics end
// the process).
enum class Strategy { in_process, out_of_process };

// Settings of one test's job, taken from the run options, and which run of
// the test the job is.
struct JobSettings {
  bool capture = true;
  std::optional<TimeLimits> time_limits;  // present: timing is on
  bool ensure_time = false;
  LeakPolicy leaks = LeakPolicy::report;
  std::optional<KillAfter> kill_after = std::nullopt;  // present: the test is watched
  std::uint32_t attempt = 1;                           // from 1 (TESTRUN_RETRIES)
  std::uint32_t instance = 0;                          // a stress run's instance, from 1; else 0
};

// Which run of a test a job is: the id its completion carries (unique among
// the jobs running at once), its stress instance and its attempt.
struct JobTag {
  std::size_t id = 0;
  std::uint32_t instance = 0;
  std::uint32_t attempt = 1;
};

JobSettings job_settings(const RunOptions& options);

// Starts the entry; returns the worker's handle, or nothing when the test
// completed without a thread of its own. A thread creation failure other
// than "would block" panics with "failed to spawn thread to run test: ...".
// `entry` shares the ownership of the run list it points into: a worker
// that a stopped run abandons keeps the list alive while it still runs.
// `watch` (TESTRUN_KILL_AFTER) is the test's watch, or null.
std::optional<platform::Thread> launch_test(const RunOptions& options, bool force_ignore,
                                            std::shared_ptr<const RunEntry> entry, const JobTag& tag,
                                            Strategy strategy, const SharedResultChannel& sender,
                                            std::shared_ptr<TestWatch> watch = nullptr);

// The last steps of a test's job once its body has ended: the completion
// marked with the job's instance and attempt, the leaks of its account ended
// and named, the verdict judged on them, the line of a test stopped at its
// limit added to its output; then the completion is sent, unless the watch
// already reported the test as hung.
void finish_test(TestCompletion completion, platform::ProcessAccount& account, const JobSettings& settings,
                 TestWatch* watch, const SharedResultChannel& sender);

// The job of one in-process test, on the calling thread: runs `body` with
// the output captured (unless settings say otherwise) and the test's context
// (its attempt; the durations it attaches) set, judges it and sends the
// completion. The test's name is the thread's name in reports while the
// body runs. `on_worker`: the thread exists for this job alone and got the
// test's name as its OS name when it was created; otherwise the calling
// thread's OS name is the test's for the body and restored afterwards.
void run_in_process(std::size_t id, const TestCase& test, const JobSettings& settings,
                    const std::function<BodyResult()>& body, const SharedResultChannel& sender,
                    bool on_worker = false, std::shared_ptr<TestWatch> watch = nullptr);

}  // namespace runner
