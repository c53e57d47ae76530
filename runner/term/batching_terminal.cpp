#include "runner/term/batching_terminal.hpp"

#include <utility>

namespace runner {

BatchingTerminal::BatchingTerminal(std::unique_ptr<OutputTerminal> out, std::size_t batch)
    : out_(std::move(out)), batch_(batch) {}

IoResult BatchingTerminal::write_all(std::string_view bytes) {
  gathered_ += bytes;
  if (gathered_.size() < batch_) return {};
  return pass_on();
}

IoResult BatchingTerminal::flush() { return {}; }

IoValue<bool> BatchingTerminal::set_foreground(std::uint32_t colour) {
  if (auto passed = pass_on(); !passed) return std::unexpected(passed.error());
  return out_->set_foreground(colour);
}

IoValue<bool> BatchingTerminal::reset() {
  if (auto passed = pass_on(); !passed) return std::unexpected(passed.error());
  return out_->reset();
}

IoResult BatchingTerminal::release() {
  if (auto passed = pass_on(); !passed) return passed;
  return out_->flush();
}

IoResult BatchingTerminal::pass_on() {
  if (gathered_.empty()) return {};
  const IoResult written = out_->write_all(gathered_);
  // Dropped whether or not the write succeeded: after a failed write the
  // rest of the burst is not written either.
  gathered_.clear();
  return written;
}

}  // namespace runner
