// spawn() on every backend: the leaf's start_child with the backend's
// clean-up registry; and running a command to its end with both outputs
// collected, on top of spawn, read_output and wait.
#include "platform/machinery/spawn.hpp"

#include <utility>

#include "platform/internal/listed_children.hpp"

namespace platform {

Result<Child> spawn(const Command& command) { return start_child(command, &machinery::listed_children()); }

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
