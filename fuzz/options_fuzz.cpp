// Command lines of arbitrary bytes (arguments split at NUL, the first byte
// choosing which runner variables are set) through the tokeniser and the
// interpretation. Refusals and the documented panics are fine; crashes and
// inconsistent results are not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "runner/core/capture.hpp"
#include "runner/core/panic.hpp"
#include "runner/options/parse_options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::vector<std::string> arguments{"fuzz"};
  std::string current;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  arguments.push_back(current);

  const runner::EnvLookup env = [flags](const std::string& name) -> std::optional<std::string> {
    if (name == "TESTRUN_UNSTABLE" && (flags & 1)) return "";
    if (name == "TESTRUN_NOCAPTURE" && (flags & 2)) return "1";
    if (name == "TESTRUN_SHUFFLE" && (flags & 4)) return "0";
    if (name == "TESTRUN_SHUFFLE_SEED" && (flags & 8)) return (flags & 16) ? "42" : "x";
    if (name.starts_with("TESTRUN_TIME_") && (flags & 32)) return (flags & 64) ? "5,10" : "10,5";
    return std::nullopt;
  };
  const runner::OutputSinks sinks{[](std::string_view) {}, [](std::string_view) {}};

  // Panic reports go to a capture buffer instead of the fuzzer's stderr.
  runner::CaptureBuffer sink;
  runner::CaptureBuffer* const previous = runner::set_thread_capture(&sink);
  try {
    const auto result = runner::parse_run_options(arguments, env, sinks);
    if (result) {
      if (const auto* options = std::get_if<runner::RunOptions>(&*result)) {
        if (options->test_threads && *options->test_threads == 0) std::abort();
        if (options->time_limits.has_value() != (options->ensure_time || options->time_limits)) std::abort();
      }
    } else if (result.error().empty()) {
      std::abort();  // every refusal says why
    }
  } catch (const runner::Panic&) {
    // The seed and time-limit variables may hold malformed values on purpose.
  }
  runner::set_thread_capture(previous);
  return 0;
}
