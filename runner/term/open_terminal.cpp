// Terminal selection for standard output.
#include "runner/term/open_terminal.hpp"

#include "platform/env.hpp"
#include "runner/term/escape_terminal.hpp"

namespace runner {

TerminalEnvironment TerminalEnvironment::from_process() {
  return {platform::env_text("TERM"), platform::env_raw("MSYSCON"), TerminfoEnvironment::from_process()};
}

std::optional<TerminalDescription> terminal_description_from(const TerminalEnvironment& environment) {
  // Without a TERM there is no description at all, even under mintty.
  if (!environment.term) return std::nullopt;
  if (auto loaded = load_terminal_description(*environment.term, environment.terminfo)) {
    return std::move(*loaded);
  }
  // This comes second, so a description that loads for TERM wins over the built-in one. An unset
  // MSYSCON compares unequal.
  if (environment.msyscon == "mintty.exe") return msys_terminal_description();
  return std::nullopt;
}

std::unique_ptr<OutputTerminal> open_terminal(const TerminalEnvironment& environment,
                                              std::unique_ptr<ByteSink> sink,
                                              std::unique_ptr<Console> console) {
  if (auto description = terminal_description_from(environment)) {
    // The count must be read before the description is moved away below. It may be 0: the result
    // is still an EscapeTerminal, one that sets no foreground colour, and the console is dropped
    // unused.
    std::uint32_t colours = EscapeTerminal::colour_count_of(*description);
    return std::make_unique<EscapeTerminal>(std::move(sink), std::move(*description), colours);
  }
  return std::make_unique<ConsoleTerminal>(std::move(sink), std::move(console));
}

std::unique_ptr<OutputTerminal> open_stdout_terminal() {
  return open_terminal(TerminalEnvironment::from_process(), stdout_sink(), system_console());
}

}  // namespace runner
