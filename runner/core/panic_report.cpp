/*
 * Builds the text of a panic report and writes it, followed by a backtrace note or a backtrace, to
 * the thread's capture or standard error. The format functions fill a ReportText, which keeps
 * short text in its own array and moves to a heap string once a piece does not fit. write_report
 * holds the output lock across report and trailer, so the two stay together.
 */
#include "runner/core/panic_report.hpp"

#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <vector>

#include "runner/core/backtrace.hpp"
#include "runner/core/capture.hpp"
#include "runner/core/output_lock.hpp"
#include "runner/core/thread_name.hpp"

namespace runner {
namespace {

// Set by the first report of the process: only that one is followed by the
// note on backtraces.
std::atomic<bool> first_report_written{false};

void append_header_start(ReportText& text, std::string_view thread_name, std::uint64_t thread_id) {
  text.append("\nthread '");
  text.append(thread_name);
  text.append("' (");
  text.append_number(thread_id);
  text.append(") panicked ");
}

// The note after the first report, or the backtrace the environment asks
// for. Called with the output lock held.
void write_trailer() {
  const BacktraceStyle style = backtrace_style();
  // The flag is exchanged before the style is looked at, so a first report that prints a backtrace
  // also uses up the note.
  const bool first = !first_report_written.exchange(true);
  if (style == BacktraceStyle::off) {
    if (first) write_to_capture_or_stderr(BACKTRACE_NOTE);
    return;
  }
  std::vector<BacktraceFrame> frames = capture_backtrace();
  if (style == BacktraceStyle::short_form) frames = short_backtrace(frames);
  write_to_capture_or_stderr(render_backtrace(frames, style));
}

}  // namespace

// size_ never exceeds the buffer's size, so the subtraction cannot wrap. With 500 bytes held, 12
// more fit exactly, while 13 move the 500 into the string and follow them there; every later
// append then goes to the string.
void ReportText::append(std::string_view bytes) {
  if (spilled_) {
    spilled_->append(bytes);
  } else if (bytes.size() <= buffer_.size() - size_) {
    std::memcpy(buffer_.data() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  } else {
    spilled_.emplace(buffer_.data(), size_);
    spilled_->append(bytes);
  }
}

void ReportText::append_number(std::uint64_t value) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so the conversion cannot run
  // out of room.
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// The view points into this object, so a later append or the object's end can invalidate it.
std::string_view ReportText::bytes() const noexcept {
  if (spilled_) return *spilled_;
  return {buffer_.data(), size_};
}

ReportText format_panic_report(std::string_view thread_name, std::uint64_t thread_id,
                               std::string_view message, std::string_view file, std::uint64_t line,
                               std::uint64_t column) {
  ReportText text;
  append_header_start(text, thread_name, thread_id);
  text.append("at ");
  text.append(file);
  text.append(":");
  text.append_number(line);
  text.append(":");
  text.append_number(column);
  text.append(":\n");
  text.append(message);
  text.append("\n");
  return text;
}

ReportText format_uncatchable_report(std::string_view thread_name, std::uint64_t thread_id,
                                     std::string_view message) {
  ReportText text;
  append_header_start(text, thread_name, thread_id);
  text.append("in a function that cannot unwind:\n");
  text.append(message);
  text.append("\n");
  return text;
}

void write_report(const ReportText& text) {
  // guard_handler already holds this mutex when its report arrives here, so the mutex has to let
  // its owner lock it again.
  std::lock_guard lock(output_mutex());
  write_to_capture_or_stderr(text.bytes());
  write_trailer();
}

void write_uncatchable_report(std::string_view message) noexcept {
  // Building the text can allocate and throw, and an exception leaving this noexcept function
  // would call std::terminate.
  try {
    write_report(format_uncatchable_report(current_thread_name(), current_thread_report_id(), message));
  } catch (...) {
    // The process is ending; there is nothing left to tell the user with.
  }
}

}  // namespace runner
