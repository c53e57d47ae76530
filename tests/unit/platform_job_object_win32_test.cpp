// Kill-on-close jobs: what they hold, and that their processes end with the
// job, by TerminateJobObject or by the last handle closing.
#include "platform/win32/job_object.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "platform/process.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/windows.hpp"
#include "process_helper_command.hpp"

namespace {

constexpr DWORD JOB_RIGHTS =
    PROCESS_SET_QUOTA | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;

// A helper that would sleep far longer than any test, put into `job`.
platform::Result<platform::Child> sleeper_in(const platform::win32::Job& job) {
  auto child = platform::spawn_unlisted(process_helper::command({"sleep", "600000"}));
  if (!child) return child;
  const platform::win32::UniqueHandle process(::OpenProcess(JOB_RIGHTS, FALSE, child->pid()));
  auto assigned = process.valid() ? job.assign(process.get())
                                  : platform::Result<void>(std::unexpected(platform::Error::last_os_error()));
  if (!assigned) {
    (void)child->terminate();  // not left sleeping
    return std::unexpected(assigned.error());
  }
  return child;
}

TEST(PlatformJobObject, HoldsItsProcessesAndEndsThemOnTerminate) {
  auto job = platform::win32::Job::create_kill_on_close();
  ASSERT_TRUE(job) << job.error().render();
  auto started = sleeper_in(*job);
  ASSERT_TRUE(started) << started.error().render();
  platform::Child child = std::move(*started);
  EXPECT_TRUE(job->process_ids().contains(child.pid()));
  EXPECT_EQ(job->active_processes(), 1u);
  const auto ended = job->terminate(9);
  ASSERT_TRUE(ended) << ended.error().render();
  EXPECT_EQ(child.wait()->code, 9);
}

TEST(PlatformJobObject, ClosingTheLastHandleEndsItsProcesses) {
  auto job = platform::win32::Job::create_kill_on_close();
  ASSERT_TRUE(job) << job.error().render();
  auto started = sleeper_in(*job);
  ASSERT_TRUE(started) << started.error().render();
  platform::Child child = std::move(*started);
  job = platform::win32::Job();  // the only handle closes
  // (The exit code of a process ended this way is the system's choice.)
  std::optional<platform::ExitStatus> status;
  for (int i = 0; i < 1000 && !status; ++i) {
    auto polled = child.try_wait();
    ASSERT_TRUE(polled) << polled.error().render();
    status = *polled;
    if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(status) << "the process outlived its job";
  if (!status) (void)child.terminate();
}

TEST(PlatformJobObject, NoJobRefusesEverything) {
  const platform::win32::Job none;
  EXPECT_FALSE(none.valid());
  EXPECT_FALSE(none.assign(::GetCurrentProcess()));
  EXPECT_FALSE(none.terminate(1));
  EXPECT_TRUE(none.process_ids().empty());
  EXPECT_EQ(none.active_processes(), 0u);
}

}  // namespace
