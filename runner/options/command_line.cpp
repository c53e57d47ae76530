// The tokeniser. Look-up is exact and case-sensitive; a one-character long
// name ("--h") is looked up as a short name.
#include "runner/options/command_line.hpp"

#include <cstddef>
#include <string_view>

namespace runner {

// An occurrence is itself optional, so a flag that was given yields nothing here, just like an
// absent one; present() tells the two apart.
std::optional<std::string> ParsedCommandLine::value(Opt opt) const {
  const auto& list = at(opt);
  if (list.empty()) return std::nullopt;
  return list.front();
}

std::vector<std::string> ParsedCommandLine::values(Opt opt) const {
  std::vector<std::string> out;
  for (const auto& occurrence : at(opt)) {
    if (occurrence) out.push_back(*occurrence);
  }
  return out;
}

std::string error_text(const CommandLineError& error) {
  switch (error.kind) {
    case CommandLineErrorKind::unrecognized_option: return "Unrecognized option: '" + error.name + "'";
    case CommandLineErrorKind::missing_value: return "Argument to option '" + error.name + "' missing";
    case CommandLineErrorKind::repeated_option: return "Option '" + error.name + "' given more than once";
    case CommandLineErrorKind::unexpected_value:
      return "Option '" + error.name + "' does not take an argument";
  }
  return {};
}

namespace {

// The length of the name picks the column: "h" is compared with short names, "help" with long
// ones. The index found is cast to Opt, which holds only while rows and enumerators share one
// order. An empty name, as in "--=x", is compared with the long names; skipping empty cells keeps
// it from matching the row that has no long name.
std::optional<Opt> find_row(std::string_view name) {
  const auto table = option_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const OptionSpec& row = table[i];
    const std::string_view row_name = name.size() == 1 ? row.short_name : row.long_name;
    if (!row_name.empty() && row_name == name) return static_cast<Opt>(i);
  }
  return std::nullopt;
}

const OptionSpec& spec_of(Opt opt) { return option_table()[static_cast<std::size_t>(opt)]; }

// Byte length of the UTF-8 character starting with `lead`, so an unknown
// character in a short group is reported whole; stray bytes count as one.
std::size_t char_length(unsigned char lead) noexcept {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  // Leads of 0xF8 and above fall through to here too and count as one byte.
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Makes a single pass over the arguments. run() and take_next_value() advance the same next_, so
// an argument consumed as a value is not looked at again as an option. run() moves the result out,
// so an object serves for one run.
class Tokenizer {
 public:
  explicit Tokenizer(std::span<const std::string> arguments) : arguments_(arguments) {}

  std::expected<ParsedCommandLine, CommandLineError> run() {
    while (next_ < arguments_.size()) {
      const std::string& argument = arguments_[next_++];
      // A lone "-" is a free argument. After the first "--", which is itself dropped, everything
      // is free, a second "--" included.
      if (options_ended_ || argument == "-" || !argument.starts_with('-')) {
        parsed_.free.push_back(argument);
      } else if (argument == "--") {
        options_ended_ = true;
      } else if (argument.starts_with("--")) {
        if (auto error = long_option(std::string_view(argument).substr(2))) return std::unexpected(*error);
      } else {
        if (auto error = short_group(std::string_view(argument).substr(1))) return std::unexpected(*error);
      }
    }
    // Checked after the whole line, so any other error wins: "--list --list --bogus" reports the
    // unknown option, not the repetition.
    if (auto error = first_repetition()) return std::unexpected(*error);
    return std::move(parsed_);
  }

 private:
  using MaybeError = std::optional<CommandLineError>;

  MaybeError long_option(std::string_view body) {
    // Only the first "=" splits: "--skip=a=b" has the value "a=b". "--skip=" attaches an empty
    // text, which counts as a value and does not consume the next argument.
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    std::optional<std::string> attached;
    if (equals != std::string_view::npos) attached = std::string(body.substr(equals + 1));

    const auto opt = find_row(name);
    if (!opt) return CommandLineError{CommandLineErrorKind::unrecognized_option, std::string(name)};
    if (spec_of(*opt).value == ValueKind::none) {
      if (attached) return CommandLineError{CommandLineErrorKind::unexpected_value, std::string(name)};
      record(*opt, std::nullopt);
      return std::nullopt;
    }
    if (attached) {
      record(*opt, std::move(attached));
      return std::nullopt;
    }
    return take_next_value(*opt, name);
  }

  // Reads flags one by one until an option takes a value; the rest of the group is then that
  // value. "-qZunstable-options" records q, then Z with "unstable-options". An "=" is not stripped
  // here: "-Z=x" gives "=x".
  MaybeError short_group(std::string_view group) {
    std::size_t at = 0;
    while (at < group.size()) {
      // The minimum keeps a character cut off at the end of the group from reaching past it.
      const std::size_t length =
          std::min(char_length(static_cast<unsigned char>(group[at])), group.size() - at);
      const std::string_view name = group.substr(at, length);
      at += length;
      const auto opt = length == 1 ? find_row(name) : std::nullopt;
      if (!opt) return CommandLineError{CommandLineErrorKind::unrecognized_option, std::string(name)};
      if (spec_of(*opt).value == ValueKind::none) {
        record(*opt, std::nullopt);
        continue;
      }
      if (at < group.size()) {
        record(*opt, std::string(group.substr(at)));
        return std::nullopt;
      }
      return take_next_value(*opt, name);
    }
    return std::nullopt;
  }

  // The value is the next argument whatever it looks like ("--skip --exact").
  MaybeError take_next_value(Opt opt, std::string_view name) {
    if (next_ >= arguments_.size()) {
      return CommandLineError{CommandLineErrorKind::missing_value, std::string(name)};
    }
    // Even "--" is taken as the value here, and then does not end the options.
    record(opt, arguments_[next_++]);
    return std::nullopt;
  }

  void record(Opt opt, std::optional<std::string> value) {
    parsed_.occurrences[static_cast<std::size_t>(opt)].push_back(std::move(value));
  }

  // Goes by table order, not by command-line order: "--exact --exact --list --list" names list,
  // whose row comes first.
  MaybeError first_repetition() const {
    const auto table = option_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
      const OptionSpec& row = table[i];
      if (row.repetition == Repetition::once && parsed_.occurrences[i].size() > 1) {
        const std::string_view name = row.long_name.empty() ? row.short_name : row.long_name;
        return CommandLineError{CommandLineErrorKind::repeated_option, std::string(name)};
      }
    }
    return std::nullopt;
  }

  // Borrowed from the caller for the length of the run; the parsed result holds its own copies.
  std::span<const std::string> arguments_;
  std::size_t next_ = 0;
  bool options_ended_ = false;
  ParsedCommandLine parsed_;
};

}  // namespace

std::expected<ParsedCommandLine, CommandLineError> tokenize_command_line(
    std::span<const std::string> arguments) {
  return Tokenizer(arguments).run();
}

}  // namespace runner
