/*
 * Formats the pieces of the console report and writes them to the output, flushing after each
 * piece and handing a failure back to the caller. Between begin_line and end_line, a writer
 * without colour gathers the pieces in `pending_` and sends them as one write. With colour on,
 * pieces go out at once, because colour changes are separate calls on the output and cannot be
 * held in the text.
 */
#include "runner/report/console_writer.hpp"

#include <string>

#include "runner/report/format.hpp"

namespace runner {

IoResult ConsoleWriter::write_and_flush(std::string_view text) {
  if (auto written = out_->write_all(text); !written) return written;
  return out_->flush();
}

IoResult ConsoleWriter::plain(std::string_view text) {
  if (joining_) {
    pending_ += text;
    return {};
  }
  return write_and_flush(text);
}

// Also drops whatever an earlier line left in the buffer, since end_line does not empty it.
void ConsoleWriter::begin_line() {
  joining_ = !colour_;
  pending_.clear();
}

IoResult ConsoleWriter::end_line() {
  if (!joining_) return {};
  // Cleared before the write, so later text goes straight out even if this write fails.
  joining_ = false;
  if (pending_.empty()) return {};
  return write_and_flush(pending_);
}

IoResult ConsoleWriter::coloured(std::string_view word, std::uint32_t colour) {
  // Joining happens only with colour off, so the bare word can join the buffer.
  if (joining_) return plain(word);
  if (colour_) {
    if (auto set = out_->set_foreground(colour); !set) return std::unexpected(set.error());
    if (auto written = out_->write_all(word); !written) return written;
    if (auto reset = out_->reset(); !reset) return std::unexpected(reset.error());
  } else {
    if (auto written = out_->write_all(word); !written) return written;
  }
  return out_->flush();
}

IoResult ConsoleWriter::run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
  // Only a count of 1 takes the singular; 0 gives `running 0 tests`.
  std::string line = "\nrunning " + std::to_string(count) + (count == 1 ? " test" : " tests");
  if (shuffle_seed) line += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
  line += '\n';
  return plain(line);
}

IoResult ConsoleWriter::timeout(const TestRun& test) {
  return plain("test " + test.name() + " has been running for over 60 seconds\n");
}

IoResult ConsoleWriter::discovered(const TestCase& test, std::string_view kind) {
  return plain(test.name.text + ": " + std::string(kind) + "\n");
}

// Goes out in three pieces so that only the verdict word is coloured; a failure in one piece keeps
// the later ones from being written.
IoResult ConsoleWriter::summary(const RunTally& tally) {
  if (auto written = plain("\ntest result: "); !written) return written;
  const bool ok = tally.succeeded();
  if (auto written = coloured(ok ? "ok" : "FAILED", ok ? colour::GREEN : colour::RED); !written)
    return written;
  std::string counts = ". " + std::to_string(tally.passed) + " passed; " + std::to_string(tally.failed) +
                       " failed; " + std::to_string(tally.ignored) + " ignored; " +
                       std::to_string(tally.measured) + " measured; " + std::to_string(tally.filtered_out) +
                       " filtered out";
  // Without a measured time, the line ends after the filtered-out count.
  if (tally.exec_time) counts += "; finished in " + format_run_time(*tally.exec_time);
  counts += "\n\n";
  return plain(counts);
}

IoResult ConsoleWriter::merged_doctest_times(double total_seconds, double compile_seconds) {
  return plain("all doctests ran in " + fixed_decimals(total_seconds, 2) +
               "s; merged doctests compilation took " + fixed_decimals(compile_seconds, 2) + "s\n");
}

}  // namespace runner
