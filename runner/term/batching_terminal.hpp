// A terminal in front of another that gathers a long burst of output (a
// listing) into large writes: the bytes reach the terminal behind it when
// the batch is full, before a colour change, and on release(); flushes in
// between are held. A listing of 100,000 rows then costs a few dozen writes
// instead of one per row, and its bytes and their order stay the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runner/term/output_terminal.hpp"

namespace runner {

class BatchingTerminal final : public OutputTerminal {
 public:
  static constexpr std::size_t DEFAULT_BATCH = 64 * 1024;

  explicit BatchingTerminal(std::unique_ptr<OutputTerminal> out, std::size_t batch = DEFAULT_BATCH);

  IoResult write_all(std::string_view bytes) override;
  // Held: the bytes wait for a full batch or release().
  IoResult flush() override;
  IoValue<bool> set_foreground(std::uint32_t colour) override;
  IoValue<bool> reset() override;

  // Passes every gathered byte on and flushes the terminal behind. Call it at
  // the end of the burst: bytes still gathered when the terminal is
  // destroyed are dropped, since a destructor cannot report a write error.
  IoResult release();

 private:
  IoResult pass_on();

  std::unique_ptr<OutputTerminal> out_;
  std::size_t batch_;
  std::string gathered_;
};

}  // namespace runner
