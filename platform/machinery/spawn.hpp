// Starting the runner's children: as start_child() (platform/process.hpp),
// with every child listed for the clean-up of an interrupted or killed
// process (platform/machinery/interrupt.hpp) from the moment it exists until
// it is reaped; and running a command to completion.
#pragma once

#include <string>

#include "platform/error.hpp"
#include "platform/process.hpp"

namespace platform {

// Starts the command, listed in the clean-up registry. A child that is
// released without being waited for is reaped in the background once it
// ends (no zombies).
Result<Child> spawn(const Command& command);

struct CommandOutput {
  ExitStatus status;
  CapturedOutput output;
};
// spawn with empty stdin and both outputs piped, read_output, wait.
Result<CommandOutput> run_to_completion(Command command);

}  // namespace platform
