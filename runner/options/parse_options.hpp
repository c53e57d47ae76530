// The command-line parser: over the process's environment and standard
// streams, or with them supplied by the caller (tests).
#pragma once

#include <expected>
#include <span>
#include <string>

#include "runner/options/environment.hpp"
#include "runner/options/run_options.hpp"

namespace runner {

// `arguments` is the full argument list, the program name first. The error
// text has no "error: " prefix. Reads the environment during the call.
std::expected<ParsedOptions, std::string> parse_run_options(std::span<const std::string> arguments);

// `arguments` is the full argument list, the program name first. The usage
// goes to `sinks.out`, the --logfile warning to `sinks.err`. Panics (on the
// calling thread) for a malformed shuffle-seed or time-limit variable; a
// malformed shard variable of a test system is refused (test_system.hpp).
std::expected<ParsedOptions, std::string> parse_run_options(std::span<const std::string> arguments,
                                                            const EnvLookup& env, const OutputSinks& sinks);

}  // namespace runner
