// The writer through which every report reaches standard output: bytes, plus
// a foreground colour and a reset. Colour numbers 0-15 are the eight standard
// terminal colours and their bright forms.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "runner/core/io.hpp"

namespace runner {

namespace colour {
inline constexpr std::uint32_t BLACK = 0;
inline constexpr std::uint32_t RED = 1;
inline constexpr std::uint32_t GREEN = 2;
inline constexpr std::uint32_t YELLOW = 3;
inline constexpr std::uint32_t BLUE = 4;
inline constexpr std::uint32_t MAGENTA = 5;
inline constexpr std::uint32_t CYAN = 6;
inline constexpr std::uint32_t WHITE = 7;
}  // namespace colour

class OutputTerminal {
 public:
  virtual ~OutputTerminal() = default;
  virtual IoResult write_all(std::string_view bytes) = 0;
  virtual IoResult flush() = 0;
  // Whether anything was changed.
  virtual IoValue<bool> set_foreground(std::uint32_t colour) = 0;
  virtual IoValue<bool> reset() = 0;
};

}  // namespace runner
