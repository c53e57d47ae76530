// How a Windows process ended. There are no signals: a process ended by
// Child::terminate() is killed, as is one ended by Ctrl-C
// (STATUS_CONTROL_C_EXIT); abort() exits with 3, and an unhandled exception
// or a fail-fast ends with its NTSTATUS error code (0xC0000005,
// 0xC0000409, ...): those aborted. Every other code is an exit of its own.
#include "platform/process.hpp"

namespace platform {
namespace {

constexpr int ABORT_EXIT_CODE = 3;
constexpr std::uint32_t NTSTATUS_ERROR_BITS = 0xC0000000;
constexpr std::uint32_t STATUS_CONTROL_C_EXIT = 0xC000013A;

}  // namespace

ExitKind ExitStatus::kind() const noexcept {
  if (terminated) return ExitKind::killed;
  if (!code) return ExitKind::exited;
  const auto value = static_cast<std::uint32_t>(*code);
  if (value == STATUS_CONTROL_C_EXIT) return ExitKind::killed;
  if (*code == ABORT_EXIT_CODE || (value & NTSTATUS_ERROR_BITS) == NTSTATUS_ERROR_BITS)
    return ExitKind::aborted;
  return ExitKind::exited;
}

}  // namespace platform
