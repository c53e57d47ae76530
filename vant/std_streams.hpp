// Messages of every vant process on its standard output and error, whole,
// through the platform layer's write loops.
#pragma once

#include <string_view>

namespace vant {

// Errors are ignored (nobody is left to tell).
void write_stdout(std::string_view text) noexcept;
void write_stderr(std::string_view text) noexcept;

}  // namespace vant
