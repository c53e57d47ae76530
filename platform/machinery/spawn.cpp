// spawn() on every backend: the leaf's start_child with the backend's
// clean-up registry; and running a command to its end with both outputs
// collected, on top of spawn, read_output and wait.
#include "platform/machinery/spawn.hpp"

#include <utility>

#include "platform/env.hpp"
#include "platform/internal/listed_children.hpp"
#include "platform/machinery/accounting_backend.hpp"
#include "platform/machinery/process_accounting.hpp"

namespace platform {

Result<Child> spawn(const Command& command) {
  const ProcessAccount* account = current_process_account();
  if (account == nullptr) return start_child(command, &machinery::listed_children());
  // The account's variables come first, so the command's own settings win.
  Command marked = command;
  if (!account->child_variables().empty()) {
    marked.env_overrides = account->child_variables();
    marked.env_overrides.insert(marked.env_overrides.end(), command.env_overrides.begin(),
                                command.env_overrides.end());
  }
  if (account->marker().empty()) return start_child(marked, &machinery::listed_children());
  // The child carries the account's marker, after any marker this process
  // was started with (a runner run by another runner's test stays in that
  // test's account too).
  std::string value = env_text(ACCOUNT_VARIABLE).value_or("");
  if (!value.empty()) value += ' ';
  value += account->marker();
  marked.env_overrides.emplace_back(ACCOUNT_VARIABLE, std::move(value));
  if (auto prepared = machinery::prepare_accounted_spawn(*account); !prepared) {
    return std::unexpected(prepared.error());
  }
  account->note_spawn();
  return start_child(marked, &machinery::listed_children());
}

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
