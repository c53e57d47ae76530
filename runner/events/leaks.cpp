/*
 * Renders one process as text such as "12 (sh): sleep 5", leaving out parts that are empty.
 */
#include "runner/events/events.hpp"

namespace runner {

std::string leaked_process_text(const LeakedProcess& leak) {
  std::string text = std::to_string(leak.pid);
  if (!leak.program.empty()) text += " (" + leak.program + ")";
  if (!leak.command_line.empty()) text += ": " + leak.command_line;
  return text;
}

}  // namespace runner
