// What only Windows children have: exit codes that tell an abort, a crash
// and a forced end apart, and variable names without regard to case.
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include "platform/env.hpp"
#include "process_helper_command.hpp"

namespace {

using platform::ExitKind;
using platform::ExitStatus;

TEST(PlatformProcessWin32, ExitKindTable) {
  const struct {
    std::uint32_t code;
    bool terminated;
    ExitKind kind;
  } cases[] = {
      {0, false, ExitKind::exited},
      {1, false, ExitKind::exited},
      {2, false, ExitKind::exited},
      {3, false, ExitKind::aborted},           // abort()
      {1, true, ExitKind::killed},             // Child::terminate()
      {0xC0000005, false, ExitKind::aborted},  // access violation
      {0xC0000409, false, ExitKind::aborted},  // fail-fast
      {0xC00000FD, false, ExitKind::aborted},  // stack overflow
      {0xC000013A, false, ExitKind::killed},   // Ctrl-C
      {0x80000003, false, ExitKind::exited},   // a warning status is no crash
  };
  for (const auto& c : cases) {
    ExitStatus status;
    status.code = static_cast<int>(c.code);
    status.terminated = c.terminated;
    EXPECT_EQ(status.kind(), c.kind) << std::hex << c.code;
  }
}

TEST(PlatformProcessWin32, AbortExitsWithThree) {
  const auto status = process_helper::run({"abort"}).status;
  EXPECT_EQ(status.code, 3);
  EXPECT_EQ(status.signal, std::nullopt);
  EXPECT_FALSE(status.terminated);
}

TEST(PlatformProcessWin32, OverrideReplacesAVariableWhateverItsCase) {
  platform::set_env("PLATFORM_PROCESS_CASE", "old");
  const auto result =
      process_helper::run({"env", "PLATFORM_PROCESS_CASE"}, {{"platform_process_case", "new"}});
  platform::unset_env("PLATFORM_PROCESS_CASE");
  EXPECT_EQ(result.output.stdout_bytes, "new\n");
}

}  // namespace
