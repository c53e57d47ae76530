// Tokenising of the arguments against the option table: every option's
// occurrences and the free arguments, or the first of four error kinds.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runner/options/option_table.hpp"

namespace runner {

struct ParsedCommandLine {
  // Per table row, its occurrences in command-line order: nothing for a bare
  // flag, the text for a value.
  std::array<std::vector<std::optional<std::string>>, OPTION_COUNT> occurrences;
  std::vector<std::string> free;

  bool present(Opt opt) const noexcept { return !at(opt).empty(); }
  // The value of a non-repeatable option that takes one; nothing when absent.
  std::optional<std::string> value(Opt opt) const;
  // Every value of a repeatable option, in order.
  std::vector<std::string> values(Opt opt) const;

 private:
  const std::vector<std::optional<std::string>>& at(Opt opt) const noexcept {
    return occurrences[static_cast<std::size_t>(opt)];
  }
};

enum class CommandLineErrorKind { unrecognized_option, missing_value, repeated_option, unexpected_value };

struct CommandLineError {
  CommandLineErrorKind kind;
  std::string name;  // without dashes
  friend bool operator==(const CommandLineError&, const CommandLineError&) = default;
};

// The text shown after "error: ".
std::string error_text(const CommandLineError& error);

// `arguments` excludes the program name. Any bytes are accepted.
std::expected<ParsedCommandLine, CommandLineError> tokenize_command_line(
    std::span<const std::string> arguments);

}  // namespace runner
