// When the pretty and terse reports are coloured: always when asked, never
// when refused, and on `auto` only for a terminal whose output is not
// interleaved with the tests' own (no-capture).
#pragma once

#include "runner/options/run_options.hpp"

namespace runner {

bool use_colour(ColorChoice choice, bool no_capture, bool stdout_is_terminal);

// The same for a run's options and the process's standard output.
bool use_colour(const RunOptions& options);

}  // namespace runner
