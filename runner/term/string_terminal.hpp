// A test double for OutputTerminal: records the bytes written and every colour
// call as a marker ("{fg:2}", "{reset}"), and can fail a chosen write or colour
// call with an I/O error, so reporter tests can check both output and errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.hpp"
#include "runner/term/output_terminal.hpp"

namespace runner {

class StringTerminal final : public OutputTerminal {
 public:
  // `colour_changes` is what set_foreground and reset report: true for a
  // terminal that can colour, false for one that cannot (markers are recorded
  // either way, so tests can see that the calls were made).
  explicit StringTerminal(bool colour_changes = true) : colour_changes_(colour_changes) {}

  // The n-th call (1-based) of write_all fails with `error` and records
  // nothing; later calls succeed again.
  void fail_write(std::size_t n, platform::Error error = default_error()) {
    write_failure_ = std::pair{n, std::move(error)};
  }
  // The n-th colour call (set_foreground or reset, counted together, 1-based)
  // fails with `error` and records nothing.
  void fail_colour(std::size_t n, platform::Error error = default_error()) {
    colour_failure_ = std::pair{n, std::move(error)};
  }
  // The n-th flush (1-based) fails with `error`.
  void fail_flush(std::size_t n, platform::Error error = default_error()) {
    flush_failure_ = std::pair{n, std::move(error)};
  }

  // Bytes and markers in call order.
  const std::string& output() const noexcept { return output_; }
  // Only the bytes written, without markers.
  const std::string& bytes() const noexcept { return bytes_; }
  std::size_t write_calls() const noexcept { return writes_; }
  std::size_t colour_calls() const noexcept { return colour_calls_; }
  std::size_t flush_calls() const noexcept { return flushes_; }

  IoResult write_all(std::string_view bytes) override {
    if (auto failure = take(write_failure_, ++writes_)) return std::unexpected(std::move(*failure));
    output_ += bytes;
    bytes_ += bytes;
    return {};
  }

  IoResult flush() override {
    if (auto failure = take(flush_failure_, ++flushes_)) return std::unexpected(std::move(*failure));
    return {};
  }

  IoValue<bool> set_foreground(std::uint32_t colour) override {
    if (auto failure = take(colour_failure_, ++colour_calls_)) {
      return std::unexpected(std::move(*failure));
    }
    output_ += "{fg:" + std::to_string(colour) + "}";
    return colour_changes_;
  }

  IoValue<bool> reset() override {
    if (auto failure = take(colour_failure_, ++colour_calls_)) {
      return std::unexpected(std::move(*failure));
    }
    output_ += "{reset}";
    return colour_changes_;
  }

  static platform::Error default_error() {
    return platform::Error(platform::ErrorKind::broken_pipe, "injected write failure");
  }

 private:
  using Failure = std::optional<std::pair<std::size_t, platform::Error>>;

  static std::optional<platform::Error> take(const Failure& failure, std::size_t call) {
    if (failure && failure->first == call) return failure->second;
    return std::nullopt;
  }

  bool colour_changes_;
  Failure write_failure_;
  Failure colour_failure_;
  Failure flush_failure_;
  std::string output_;
  std::string bytes_;
  std::size_t writes_ = 0;
  std::size_t colour_calls_ = 0;
  std::size_t flushes_ = 0;
};

}  // namespace runner
