// The uncatchable-panic guard: a std::terminate handler wrapping the previous
// one. When an exception escapes a noexcept function (or a destructor throws
// during unwinding) the failing thread's captured output is shown on
// standard output before the process ends, and nothing else prints after it.
// Before the process ends, its children and temporary directories are
// cleaned up as after an interrupt.
#pragma once

namespace runner {

// Installs the guard in front of the current terminate handler. Installing
// it again while it is installed does nothing.
void install_terminate_guard();

// Puts the handler that was current at installation back; does nothing when
// the guard is not installed.
void remove_terminate_guard();

}  // namespace runner
