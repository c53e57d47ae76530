// The real environment and console behind the parser's injectable seams.
#include "runner/options/environment.hpp"

#include "platform/console.hpp"
#include "platform/env.hpp"

namespace runner {

EnvLookup process_environment() {
  return [](const std::string& name) { return platform::env_text(name); };
}

OutputSinks process_output() {
  return OutputSinks{
      [](std::string_view bytes) { (void)platform::write_stdout(bytes); },
      [](std::string_view bytes) { (void)platform::write_stderr(bytes); },
  };
}

}  // namespace runner
