// A parsed terminfo entry: the terminal's names and its standard boolean,
// numeric and string capabilities, keyed by their short terminfo names. The
// name tables give the order in which the compiled format stores them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

struct TerminalDescription {
  std::vector<std::string> names;
  std::map<std::string, bool, std::less<>> booleans;
  std::map<std::string, std::uint32_t, std::less<>> numbers;
  std::map<std::string, std::string, std::less<>> strings;

  // The string capability `name`, or nullptr when absent.
  const std::string* string(std::string_view name) const;

  friend bool operator==(const TerminalDescription&, const TerminalDescription&) = default;
};

inline constexpr std::size_t BOOLEAN_COUNT = 44;
inline constexpr std::size_t NUMBER_COUNT = 39;
inline constexpr std::size_t STRING_COUNT = 414;

// Short capability names in the order of the compiled format.
extern const std::array<std::string_view, BOOLEAN_COUNT> BOOLEAN_NAMES;
extern const std::array<std::string_view, NUMBER_COUNT> NUMBER_NAMES;
extern const std::array<std::string_view, STRING_COUNT> STRING_NAMES;

// The description used for MSYS's mintty when TERM names a terminal whose file
// cannot be loaded: 8 colours, setaf/setab, sgr0 and bold.
TerminalDescription msys_terminal_description();

}  // namespace runner
