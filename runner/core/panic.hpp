// Test failures are panics: a report (thread name, OS thread id, location,
// message) is written to the current thread's captured output or to standard
// error, then runner::Panic is thrown. The checks below panic with the
// caller's location; the typed comparisons are in runner/core/checks.hpp.
#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace runner {

// The exception that carries a panic's message; its report has already been
// written when it is thrown.
class Panic : public std::exception {
 public:
  explicit Panic(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

// The sentence used when an error value was met where success was required.
inline constexpr std::string_view UNEXPECTED_ERROR_TEXT = "a step that must succeed returned an error";

// Writes the panic report for `message` at `location`, then throws Panic.
[[noreturn]] void panic(std::string_view message,
                        std::source_location location = std::source_location::current());

// Writes the report only (used for exceptions that did not come through
// panic(), located at the test's declaration).
void write_panic_report(std::string_view message, std::string_view file, std::uint64_t line,
                        std::uint64_t column);

// Plain failure when `condition` is false.
void check(bool condition, std::string_view message,
           std::source_location location = std::source_location::current());

// Failure with an error: "<text>: <error.render()>".
[[noreturn]] void fail_with_error(std::string_view text, const platform::Error& error,
                                  std::source_location location = std::source_location::current());

// The value, or a failure with "<text>: <error>" at the caller's location.
template <class T>
T expect_value(std::expected<T, platform::Error> result, std::string_view text,
               std::source_location location = std::source_location::current()) {
  if (!result) fail_with_error(text, result.error(), location);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace runner
