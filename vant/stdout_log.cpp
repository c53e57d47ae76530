#include "vant/stdout_log.hpp"

#include <string_view>
#include <thread>

#include "vant/std_streams.hpp"

namespace vant {
namespace {

using namespace std::string_view_literals;

// Each line is something a report reader would choke on if it reached the
// report: a JSON object that is not an event, markup, a CDATA end, invalid
// UTF-8 (a lone continuation byte, an overlong form, 0xFE and 0xFF) and
// control bytes (escape sequences, a NUL, a bare carriage return, DEL).
constexpr std::string_view NOISE =
    "{\"type\": \"suite\", \"event\": \"ok\", \"passed\": 99 } not an event\n"
    "<testsuites><testcase name=\"vant\"/>]]></testsuites> & <![CDATA[ open\n"
    "not UTF-8: \x80 \xC0\xAF \xFE\xFF end\n"
    "control: \x1B[31mred\x1B[0m \x1B]0;title\x07 nul \x00 cr \r del \x7F end\n"sv;

constexpr std::size_t PIECE = std::size_t{64} << 10;
constexpr std::size_t LONG_LINE = std::size_t{256} << 10;

void flood() {
  const std::string brace(PIECE, '{');
  std::size_t written = 0;
  for (; written < LONG_LINE; written += brace.size()) write_stdout(brace);
  write_stdout("\n");
  std::string noise;
  while (noise.size() + NOISE.size() <= PIECE) noise += NOISE;
  for (; written < FLOOD_BYTES; written += noise.size()) write_stdout(noise);
}

}  // namespace

std::string brain_start_log(Pid brain, unsigned generation) {
  return "vant: brain " + std::to_string(brain) + " (generation " + std::to_string(generation) +
         ") started\n" + std::string(NOISE);
}

void log_brain_start(const FaultSet& faults, Pid brain, unsigned generation) noexcept {
  const bool flooding = faults.has(Fault::stdout_flood);
  if (!flooding && !faults.has(Fault::stdout_log)) return;
  try {
    write_stdout(brain_start_log(brain, generation));
    // On a thread of its own: the broker goes on supervising and answering
    // status while a slow reader drains the flood.
    if (flooding) std::thread(flood).detach();
  } catch (...) {
    // Out of memory or threads: the log is dropped, the brain is not.
  }
}

}  // namespace vant
