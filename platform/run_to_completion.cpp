// Running a command to its end with both outputs collected: the same on
// every backend, on top of spawn, read_output and wait.
#include <utility>

#include "platform/process.hpp"

namespace platform {

Result<CommandOutput> run_to_completion(Command command) {
  command.stdin_mode = StdinMode::empty;
  command.stdout_mode = OutputMode::pipe;
  command.stderr_mode = OutputMode::pipe;
  auto child = spawn(command);
  if (!child) return std::unexpected(child.error());
  auto output = child->read_output();
  if (!output) return std::unexpected(output.error());
  auto status = child->wait();
  if (!status) return std::unexpected(status.error());
  return CommandOutput{*status, std::move(*output)};
}

}  // namespace platform
