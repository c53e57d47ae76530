// Test doubles for opening terminals: a byte sink that collects what is
// written, and a console that is not there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runner/term/byte_sink.hpp"
#include "runner/term/console_terminal.hpp"

namespace runner {

class StringSink final : public ByteSink {
 public:
  explicit StringSink(std::shared_ptr<std::string> bytes) : bytes_(std::move(bytes)) {}
  IoResult write_all(std::string_view bytes) override {
    *bytes_ += bytes;
    return {};
  }
  IoResult flush() override { return {}; }

 private:
  std::shared_ptr<std::string> bytes_;
};

class NoConsole final : public Console {
 public:
  std::optional<std::uint16_t> attributes() override { return std::nullopt; }
  void set_attributes(std::uint16_t) override {}
};

}  // namespace runner
