// The bytes of a panic report and how they are written: formatted into a
// fixed 512-byte buffer so that a report reaches its destination in a single
// write (reports of threads failing together never interleave); a longer
// report spills into a string that is still written at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runner {

inline constexpr std::size_t REPORT_BUFFER_SIZE = 512;

inline constexpr std::string_view BACKTRACE_NOTE =
    "note: run with `TESTRUN_BACKTRACE=1` environment variable to display a backtrace\n";

class ReportText {
 public:
  void append(std::string_view bytes);
  void append_number(std::uint64_t value);
  // Whether the text still fits in the fixed buffer.
  bool fits() const noexcept { return !spilled_; }
  std::string_view bytes() const noexcept;

 private:
  std::array<char, REPORT_BUFFER_SIZE> buffer_{};
  std::size_t size_ = 0;
  std::optional<std::string> spilled_;
};

// "\nthread '<name>' (<id>) panicked at <file>:<line>:<column>:\n<message>\n"
ReportText format_panic_report(std::string_view thread_name, std::uint64_t thread_id,
                               std::string_view message, std::string_view file, std::uint64_t line,
                               std::uint64_t column);

// The report of a failure that cannot be caught and ends the process (an
// exception escaping a noexcept function): it has no location of its own.
// "\nthread '<name>' (<id>) panicked in a function that cannot unwind:\n<message>\n"
ReportText format_uncatchable_report(std::string_view thread_name, std::uint64_t thread_id,
                                     std::string_view message);

// Writes a report in one piece under the output lock, to the calling
// thread's capture or to standard error, followed by the backtrace note
// (first report of the process only) or the backtrace the environment asks for.
void write_report(const ReportText& text);

// Writes the uncatchable report for the calling thread, then the note or the
// backtrace, like every other report. Never throws.
void write_uncatchable_report(std::string_view message) noexcept;

}  // namespace runner
