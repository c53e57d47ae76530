// How the option parser reaches the outside world: environment look-ups and
// the two output streams. Both are injectable so the parser can be tested
// without touching the process environment or the console.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace runner {

// The value of a variable when it is set to valid text; nothing otherwise.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Reads the process environment (a value that is not valid text is unset).
EnvLookup process_environment();

// Where the usage text and the warnings go. Write failures are dropped: the
// usage and the --logfile warning are best effort, the run goes on.
struct OutputSinks {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
};

// Standard output and standard error.
OutputSinks process_output();

}  // namespace runner
