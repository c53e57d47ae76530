#include "runner/core/backtrace.hpp"

#include <backtrace.h>

#include <algorithm>
#include <charconv>
#include <iterator>

#include "platform/env.hpp"
#include "platform/executable_path.hpp"
#include "runner/core/demangle.hpp"

namespace runner {
namespace {

void ignore_error(void* /*data*/, const char* /*message*/, int /*errnum*/) {}

// One state for the whole process, created on first use (thread-safe static
// initialisation); libbacktrace keeps its debug-information tables in it.
// It is told the executable's path where the platform has to say it, and
// keeps the pointer, so the path is never freed.
backtrace_state* shared_state() {
  static const std::optional<std::string>* const executable =
      new std::optional<std::string>(platform::executable_path());
  static backtrace_state* const state = backtrace_create_state(
      executable->has_value() ? (*executable)->c_str() : nullptr, /*threaded=*/1, ignore_error, nullptr);
  return state;
}

int collect_pc(void* data, std::uintptr_t pc) {
  // Below the outermost frame the unwinder finds return address 0 and
  // reports the instruction before it, pc -1: no frame at all.
  if (pc == UINTPTR_MAX) return 0;
  static_cast<std::vector<std::uintptr_t>*>(data)->push_back(pc);
  return 0;
}

int collect_frame(void* data, std::uintptr_t pc, const char* file, int line, const char* function) {
  BacktraceFrame frame;
  frame.pc = pc;
  frame.function = demangle(function);
  if (file != nullptr) frame.file = file;
  frame.line = line;
  static_cast<std::vector<BacktraceFrame>*>(data)->push_back(std::move(frame));
  return 0;
}

void collect_symbol(void* data, std::uintptr_t /*pc*/, const char* symbol, std::uintptr_t /*value*/,
                    std::uintptr_t /*size*/) {
  if (symbol != nullptr) *static_cast<std::string*>(data) = demangle(symbol);
}

bool is_drive_path(const std::string& file) {
  return file.size() >= 2 && file[1] == ':' &&
         ((file[0] >= 'A' && file[0] <= 'Z') || (file[0] >= 'a' && file[0] <= 'z'));
}

// The build records our files relative to the source root; libraries record
// absolute paths ("/usr/...", "C:/...", "\\server\...") or paths relative
// to their own build ("./nptl/...", "./mingw-w64-crt/...").
bool is_our_source(const std::string& file) {
  return !file.empty() && file.front() != '/' && file.front() != '\\' && file.front() != '.' &&
         !is_drive_path(file);
}

// Where a thread or the process begins: nothing below them is ours.
bool is_start_up(const std::string& function) {
  // glibc's process start-up and thread start.
  static constexpr std::string_view LINUX[] = {
      "main", "__libc_start_call_main", "__libc_start_main", "_start", "start_thread", "clone", "clone3"};
  // The mingw-w64 C runtime's start-up, winpthreads' thread start and the
  // system's entry thunks.
  static constexpr std::string_view WINDOWS[] = {"__tmainCRTStartup",   "mainCRTStartup",
                                                 "WinMainCRTStartup",   "pthread_create_wrapper",
                                                 "BaseThreadInitThunk", "RtlUserThreadStart"};
  return std::ranges::find(LINUX, function) != std::end(LINUX) ||
         std::ranges::find(WINDOWS, function) != std::end(WINDOWS);
}

bool is_panic_machinery(const std::string& file) { return file.starts_with("runner/core/"); }

bool is_runner_execution(const std::string& file) {
  return file.starts_with("runner/") || file.starts_with("platform/");
}

std::string hex_address(std::uintptr_t pc) {
  char digits[2 * sizeof(pc)];
  const auto end = std::to_chars(digits, digits + sizeof digits, pc, 16).ptr;
  return "0x" + std::string(sizeof digits - static_cast<std::size_t>(end - digits), '0') +
         std::string(digits, end);
}

}  // namespace

BacktraceStyle backtrace_style_from_value(std::optional<std::string_view> value) noexcept {
  if (!value || *value == "0") return BacktraceStyle::off;
  if (*value == "full") return BacktraceStyle::full;
  return BacktraceStyle::short_form;
}

BacktraceStyle backtrace_style() {
  const std::optional<std::string> value = platform::env_text(std::string(BACKTRACE_VAR));
  return backtrace_style_from_value(value ? std::optional<std::string_view>(*value) : std::nullopt);
}

[[gnu::noinline]] std::vector<BacktraceFrame> capture_backtrace() {
  backtrace_state* state = shared_state();
  if (state == nullptr) return {};
  std::vector<std::uintptr_t> pcs;
  // skip 1: this function's own frame.
  backtrace_simple(state, 1, collect_pc, ignore_error, &pcs);

  std::vector<BacktraceFrame> frames;
  for (const std::uintptr_t pc : pcs) {
    const std::size_t before = frames.size();
    backtrace_pcinfo(state, pc, collect_frame, ignore_error, &frames);
    // A pc without line information still counts as a frame.
    if (frames.size() == before) frames.push_back({pc, {}, {}, 0});
    // Code without debug information may still have a symbol table entry.
    for (std::size_t i = before; i < frames.size(); ++i) {
      if (frames[i].function.empty()) {
        backtrace_syminfo(state, pc, collect_symbol, ignore_error, &frames[i].function);
      }
    }
  }
  return frames;
}

std::vector<BacktraceFrame> short_backtrace(const std::vector<BacktraceFrame>& frames) {
  std::size_t first = 0;
  while (first < frames.size() &&
         (!is_our_source(frames[first].file) || is_panic_machinery(frames[first].file))) {
    ++first;
  }
  std::vector<BacktraceFrame> kept;
  bool seen_panicking_code = false;
  for (std::size_t i = first; i < frames.size(); ++i) {
    const BacktraceFrame& frame = frames[i];
    if (is_start_up(frame.function) && !is_our_source(frame.file)) break;
    if (!is_our_source(frame.file)) continue;
    if (is_runner_execution(frame.file)) {
      // A panic raised by the runner itself keeps the runner's frames up to
      // the entry point; below a test body they are only the execution.
      if (seen_panicking_code) break;
    } else {
      seen_panicking_code = true;
    }
    kept.push_back(frame);
  }
  return kept;
}

std::string render_backtrace(const std::vector<BacktraceFrame>& frames, BacktraceStyle style) {
  std::string text = "stack backtrace:\n";
  for (std::size_t index = 0; index < frames.size(); ++index) {
    const BacktraceFrame& frame = frames[index];
    const std::string number = std::to_string(index);
    text += std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') + number + ": ";
    if (style == BacktraceStyle::full) text += hex_address(frame.pc) + " - ";
    text += frame.function.empty() ? "<unknown>" : frame.function;
    text += '\n';
    if (!frame.file.empty()) {
      text += "             at " + frame.file + ":" + std::to_string(frame.line) + "\n";
    }
  }
  if (style == BacktraceStyle::short_form) {
    text +=
        "note: Some details are omitted, run with `TESTRUN_BACKTRACE=full` for a verbose "
        "backtrace.\n";
  }
  return text;
}

}  // namespace runner
