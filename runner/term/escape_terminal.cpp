// Escape-sequence colouring from a terminfo description.
#include "runner/term/escape_terminal.hpp"

#include <array>
#include <limits>

#include "runner/term/expand.hpp"
#include "runner/term/padding.hpp"

namespace runner {

EscapeTerminal::EscapeTerminal(std::unique_ptr<ByteSink> sink, TerminalDescription description,
                               std::uint32_t colour_count)
    : sink_(std::move(sink)), description_(std::move(description)), colour_count_(colour_count) {}

// A result of 0 makes set_foreground refuse every colour, while reset, which does not look at the
// count, still writes its sequence.
std::uint32_t EscapeTerminal::colour_count_of(const TerminalDescription& description) {
  if (!description.string("setaf") || !description.string("setab")) return 0;
  auto colors = description.numbers.find("colors");
  return colors == description.numbers.end() ? 0 : colors->second;
}

IoResult EscapeTerminal::write_all(std::string_view bytes) { return sink_->write_all(bytes); }

IoResult EscapeTerminal::flush() { return sink_->flush(); }

IoValue<bool> EscapeTerminal::set_foreground(std::uint32_t colour) {
  // A bright colour the terminal lacks falls back to its plain form.
  if (colour >= 8 && colour <= 15 && colour >= colour_count_) colour -= 8;
  const std::string* setaf = description_.string("setaf");
  // With 8 colours, 12 has become 4 by now and passes; with 4 colours it has also become 4 and is
  // refused, so the count must be tested after the fallback.
  if (colour >= colour_count_ || !setaf) return false;
  // The expansion takes signed 32-bit parameters; a larger colour would turn negative in the cast.
  if (colour > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return false;
  std::array<std::int32_t, 1> parameters{static_cast<std::int32_t>(colour)};
  return write_expansion(*setaf, parameters);
}

IoValue<bool> EscapeTerminal::reset() {
  // The order is a preference: the first capability present is used, and a failure to expand it is
  // returned without trying the next.
  for (const char* name : {"sgr0", "sgr", "op"}) {
    if (const std::string* capability = description_.string(name)) {
      // With no parameters given, all nine count as 0, so a parameterized "sgr" is asked for no
      // attributes.
      return write_expansion(*capability, {});
    }
  }
  return false;
}

IoValue<bool> EscapeTerminal::write_expansion(const std::string& capability,
                                              std::span<const std::int32_t> parameters) {
  auto expanded = expand_capability(capability, parameters);
  if (!expanded) {
    return std::unexpected(IoError(platform::ErrorKind::invalid_data, std::move(expanded.error())));
  }
  // Padding goes after expansion, so a delay whose digits come from a parameter, as in "$<%p1%d>",
  // is recognised too.
  if (auto written = sink_->write_all(remove_padding(*expanded)); !written) {
    return std::unexpected(written.error());
  }
  return true;
}

}  // namespace runner
