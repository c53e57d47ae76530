// A terminal that colours by setting the Windows console's text attributes,
// restoring the colours found at opening on every reset. The console itself
// is an interface so the colour logic can be tested with a fake.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "runner/term/byte_sink.hpp"
#include "runner/term/output_terminal.hpp"

namespace runner {

// The console's attribute word of standard output.
class Console {
 public:
  virtual ~Console() = default;
  // Nothing when standard output is not a console.
  virtual std::optional<std::uint16_t> attributes() = 0;
  // Failures are ignored.
  virtual void set_attributes(std::uint16_t attributes) = 0;
};

// The real console through the platform layer.
std::unique_ptr<Console> system_console();

// Colour number 0-7 to console colour bits (1 blue, 2 green, 4 red) and back:
// the table is its own inverse.
std::uint16_t console_bits(std::uint32_t colour);

class ConsoleTerminal final : public OutputTerminal {
 public:
  // Reads the console's current colours as the defaults; white on black when
  // standard output is not a console.
  ConsoleTerminal(std::unique_ptr<ByteSink> sink, std::unique_ptr<Console> console);

  IoResult write_all(std::string_view bytes) override;
  IoResult flush() override;
  IoValue<bool> set_foreground(std::uint32_t colour) override;
  IoValue<bool> reset() override;

  std::uint32_t default_foreground() const noexcept { return default_foreground_; }
  std::uint32_t default_background() const noexcept { return default_background_; }

 private:
  void apply();

  std::unique_ptr<ByteSink> sink_;
  std::unique_ptr<Console> console_;
  std::uint32_t default_foreground_ = colour::WHITE;
  std::uint32_t default_background_ = colour::BLACK;
  std::uint32_t current_foreground_ = colour::WHITE;
  std::uint32_t current_background_ = colour::BLACK;
};

}  // namespace runner
