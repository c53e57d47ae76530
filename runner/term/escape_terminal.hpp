// A terminal that colours by writing the escape sequences of its terminfo
// description ("setaf" for the foreground, "sgr0"/"sgr"/"op" for reset).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "runner/term/byte_sink.hpp"
#include "runner/term/output_terminal.hpp"
#include "runner/term/terminal_description.hpp"

namespace runner {

class EscapeTerminal final : public OutputTerminal {
 public:
  // `colour_count` is how many colours set_foreground may use; 0 disables it.
  EscapeTerminal(std::unique_ptr<ByteSink> sink, TerminalDescription description, std::uint32_t colour_count);

  // The colour count a description supports: its "colors" when it can set
  // both foreground and background, else 0.
  static std::uint32_t colour_count_of(const TerminalDescription& description);

  IoResult write_all(std::string_view bytes) override;
  IoResult flush() override;
  IoValue<bool> set_foreground(std::uint32_t colour) override;
  IoValue<bool> reset() override;

  const TerminalDescription& description() const noexcept { return description_; }
  std::uint32_t colour_count() const noexcept { return colour_count_; }

 private:
  IoValue<bool> write_expansion(const std::string& capability, std::span<const std::int32_t> parameters);

  std::unique_ptr<ByteSink> sink_;
  TerminalDescription description_;
  std::uint32_t colour_count_;
};

}  // namespace runner
