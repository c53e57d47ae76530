/*
 * Builds the texts that name a leaked process or a test; an empty field drops out with its
 * punctuation, and instance 0 adds no suffix.
 */
#include "runner/events/events.hpp"

namespace runner {

std::string leaked_process_text(const LeakedProcess& leak) {
  std::string text = std::to_string(leak.pid);
  if (!leak.program.empty()) text += " (" + leak.program + ")";
  if (!leak.command_line.empty()) text += ": " + leak.command_line;
  return text;
}

std::string shown_name(const TestCase& test, std::uint32_t instance) {
  if (instance == 0) return test.name.text;
  return test.name.text + "#" + std::to_string(instance);
}

}  // namespace runner
