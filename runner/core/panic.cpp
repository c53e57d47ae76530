/*
 * Reports a failure first and throws second, so the report is out even if a test swallows the
 * exception. The other failure helpers all end in panic, which keeps that order in one place.
 */
#include "runner/core/panic.hpp"

#include <string>

#include "runner/core/panic_report.hpp"
#include "runner/core/thread_name.hpp"

namespace runner {

void write_panic_report(std::string_view message, std::string_view file, std::uint64_t line,
                        std::uint64_t column) {
  // Nothing may escape from here, or panic would throw that exception in place of Panic.
  try {
    write_report(
        format_panic_report(current_thread_name(), current_thread_report_id(), message, file, line, column));
  } catch (...) {
    // Out of memory while reporting: the failure itself is still recorded
    // by whoever catches the panic.
  }
}

void panic(std::string_view message, std::source_location location) {
  write_panic_report(message, location.file_name(), location.line(), location.column());
  throw Panic(std::string(message));
}

// Returns normally when the condition holds.
void check(bool condition, std::string_view message, std::source_location location) {
  if (!condition) panic(message, location);
}

void fail_with_error(std::string_view text, const platform::Error& error, std::source_location location) {
  panic(std::string(text) + ": " + error.render(), location);
}

}  // namespace runner
