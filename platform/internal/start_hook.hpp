// Internal to platform/, for tests: a function that start_child() calls on
// the starting thread right before the system's process start, with
// whatever the start holds at that moment held. A test makes it block to
// stand for a process start that never returns.
#pragma once

namespace platform::internal {

using StartHook = void (*)() noexcept;

// Replaces the hook (null: none). Set it before the starts it is meant for.
void set_start_hook(StartHook hook) noexcept;
// Calls the hook, if one is set.
void run_start_hook() noexcept;

}  // namespace platform::internal
