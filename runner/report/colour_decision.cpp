// Colour decision.
#include "runner/report/colour_decision.hpp"

#include "platform/console.hpp"

namespace runner {

bool use_colour(ColorChoice choice, bool no_capture, bool stdout_is_terminal) {
  switch (choice) {
    case ColorChoice::Always: return true;
    case ColorChoice::Never: return false;
    case ColorChoice::Auto: return !no_capture && stdout_is_terminal;
  }
  // Reached only for a value outside the three enumerators, as each case returns.
  return false;
}

// The terminal is queried whatever the choice, which keeps the other overload independent of the
// process.
bool use_colour(const RunOptions& options) {
  return use_colour(options.color, options.no_capture, platform::stdout_is_terminal());
}

}  // namespace runner
