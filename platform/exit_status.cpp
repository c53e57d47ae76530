/*
 * Renders an exit code as bare digits, otherwise the signal: 9 gives "signal: 9".
 */
#include <string>

#include "platform/process.hpp"

namespace platform {

std::string ExitStatus::render() const {
  if (code) return std::to_string(*code);
  // With neither value set, this gives "signal: 0".
  return "signal: " + std::to_string(signal.value_or(0));
}

}  // namespace platform
