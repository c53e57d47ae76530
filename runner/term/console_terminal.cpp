// Console colouring through text attributes.
#include "runner/term/console_terminal.hpp"

#include "platform/console.hpp"

namespace runner {
namespace {

constexpr std::uint16_t INTENSITY = 8;

class SystemConsole final : public Console {
 public:
  std::optional<std::uint16_t> attributes() override { return platform::console_attributes(); }
  void set_attributes(std::uint16_t attributes) override { platform::set_console_attributes(attributes); }
};

// Four attribute bits (colour bits plus intensity) to a colour number 0-15.
std::uint32_t colour_of(std::uint16_t bits) {
  std::uint32_t colour = console_bits(bits & 7u);
  return (bits & INTENSITY) != 0 ? colour + 8 : colour;
}

// A colour number to its four attribute bits.
std::uint16_t bits_of(std::uint32_t colour) {
  std::uint16_t bits = console_bits(colour % 8);
  return colour >= 8 ? static_cast<std::uint16_t>(bits | INTENSITY) : bits;
}

}  // namespace

std::unique_ptr<Console> system_console() { return std::make_unique<SystemConsole>(); }

std::uint16_t console_bits(std::uint32_t colour) {
  static constexpr std::uint16_t BITS[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return BITS[colour % 8];
}

ConsoleTerminal::ConsoleTerminal(std::unique_ptr<ByteSink> sink, std::unique_ptr<Console> console)
    : sink_(std::move(sink)), console_(std::move(console)) {
  if (auto attributes = console_->attributes()) {
    default_foreground_ = colour_of(*attributes & 0xF);
    default_background_ = colour_of((*attributes >> 4) & 0xF);
  }
  current_foreground_ = default_foreground_;
  current_background_ = default_background_;
}

IoResult ConsoleTerminal::write_all(std::string_view bytes) { return sink_->write_all(bytes); }

IoResult ConsoleTerminal::flush() { return sink_->flush(); }

IoValue<bool> ConsoleTerminal::set_foreground(std::uint32_t colour) {
  current_foreground_ = colour;
  apply();
  return true;
}

IoValue<bool> ConsoleTerminal::reset() {
  current_foreground_ = default_foreground_;
  current_background_ = default_background_;
  apply();
  return true;
}

void ConsoleTerminal::apply() {
  // Text written so far must show in the old colours; a failed flush only
  // risks that, so it is not an error here.
  (void)sink_->flush();
  auto word = static_cast<std::uint16_t>(bits_of(current_foreground_) | (bits_of(current_background_) << 4));
  console_->set_attributes(word);
}

}  // namespace runner
