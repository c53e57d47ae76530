// The writing primitives of the console reports (plain text, a word in
// colour, each piece flushed at once) and the lines that the pretty and
// terse formats share. The pieces of one line written back to back may be
// joined into a single write (begin_line/end_line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runner/core/io.hpp"
#include "runner/core/test_case.hpp"
#include "runner/events/tally.hpp"
#include "runner/term/output_terminal.hpp"

namespace runner {

class ConsoleWriter {
 public:
  // `out` must outlive the writer (the reporter owns both).
  ConsoleWriter(OutputTerminal& out, bool colour) : out_(&out), colour_(colour) {}

  // Writes all bytes, then flushes.
  IoResult plain(std::string_view text);
  // With colour on: set the colour, write, reset; then flush in any case.
  IoResult coloured(std::string_view word, std::uint32_t colour);

  // Between these two calls, with colour off, plain and coloured pieces are
  // collected and end_line writes and flushes them at once: the bytes are
  // the same, the line reaches the output whole and costs one write. With
  // colour on every piece is still written and flushed on its own, since a
  // console changes colour between pieces. end_line must follow every
  // begin_line, also after a failed piece.
  void begin_line();
  IoResult end_line();

  // "\nrunning N tests (shuffle seed: S)\n".
  IoResult run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed);
  // "test NAME has been running for over 60 seconds\n".
  IoResult timeout(const TestRun& test);
  // "NAME: KIND\n".
  IoResult discovered(const TestCase& test, std::string_view kind);
  // "\ntest result: ok. ... filtered out; finished in 1.00s\n\n".
  IoResult summary(const RunTally& tally);
  // "all doctests ran in ...s; merged doctests compilation took ...s\n".
  IoResult merged_doctest_times(double total_seconds, double compile_seconds);

 private:
  IoResult write_and_flush(std::string_view text);

  OutputTerminal* out_;
  bool colour_;
  bool joining_ = false;
  std::string pending_;
};

}  // namespace runner
