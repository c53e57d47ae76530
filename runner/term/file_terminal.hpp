// A terminal that writes to a file and never colours: the second copy of a
// report that a test system asked for besides the console's.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/file.hpp"
#include "runner/term/output_terminal.hpp"

namespace runner {

class FileTerminal final : public OutputTerminal {
 public:
  explicit FileTerminal(platform::OutputFile file) : file_(std::move(file)) {}

  IoResult write_all(std::string_view bytes) override { return file_.write_all(bytes); }
  // Every write goes straight to the file.
  IoResult flush() override { return {}; }
  IoValue<bool> set_foreground(std::uint32_t) override { return false; }
  IoValue<bool> reset() override { return false; }

 private:
  platform::OutputFile file_;
};

}  // namespace runner
