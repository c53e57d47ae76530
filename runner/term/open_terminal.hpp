// Choosing the terminal for standard output: an EscapeTerminal when TERM names
// a loadable description (or mintty's built-in one), else a ConsoleTerminal.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "runner/term/byte_sink.hpp"
#include "runner/term/console_terminal.hpp"
#include "runner/term/output_terminal.hpp"
#include "runner/term/terminal_description.hpp"
#include "runner/term/terminfo_search.hpp"

namespace runner {

struct TerminalEnvironment {
  std::optional<std::string> term;     // TERM, when valid text
  std::optional<std::string> msyscon;  // MSYSCON
  TerminfoEnvironment terminfo;

  static TerminalEnvironment from_process();
};

// The description to colour with, if any. Why none was found is dropped:
// the console is then the way to colour.
std::optional<TerminalDescription> terminal_description_from(const TerminalEnvironment& environment);

std::unique_ptr<OutputTerminal> open_terminal(const TerminalEnvironment& environment,
                                              std::unique_ptr<ByteSink> sink,
                                              std::unique_ptr<Console> console);

// open_terminal over the process: its environment, standard output and
// console. Never fails.
std::unique_ptr<OutputTerminal> open_stdout_terminal();

}  // namespace runner
