// BatchingTerminal: the same bytes and colour calls, in the same order, as
// written straight to the terminal behind it, but in few large writes; and a
// write error of the terminal behind still reaches the caller.
#include <gtest/gtest.h>

#include <memory>

#include "runner/term/batching_terminal.hpp"
#include "runner/term/string_terminal.hpp"

namespace runner {
namespace {

// The batching terminal owns the string terminal, so behind is a borrowed pointer, good only while
// terminal lives. It is taken before the move, which leaves owned empty.
struct Batching {
  explicit Batching(std::size_t batch) {
    auto owned = std::make_unique<StringTerminal>();
    behind = owned.get();
    terminal = std::make_unique<BatchingTerminal>(std::move(owned), batch);
  }
  StringTerminal* behind;
  std::unique_ptr<BatchingTerminal> terminal;
};

TEST(BatchingTerminal, HoldsBytesAndFlushesUntilReleased) {
  Batching batching(1024);
  BatchingTerminal& out = *batching.terminal;
  // The three lines come to 49 bytes, well under the batch of 1024, so neither the writes nor the
  // flush after each one may reach the terminal behind.
  for (const char* line : {"test a: test\n", "test b: test\n", "\n2 tests, 0 benchmarks\n"}) {
    ASSERT_TRUE(out.write_all(line).has_value());
    ASSERT_TRUE(out.flush().has_value());
  }
  EXPECT_EQ(batching.behind->output(), "");
  EXPECT_EQ(batching.behind->flush_calls(), 0u);

  // Release joins the held lines into one write, and the three held flushes become one.
  ASSERT_TRUE(out.release().has_value());
  EXPECT_EQ(batching.behind->output(), "test a: test\ntest b: test\n\n2 tests, 0 benchmarks\n");
  EXPECT_EQ(batching.behind->write_calls(), 1u);
  EXPECT_EQ(batching.behind->flush_calls(), 1u);
}

TEST(BatchingTerminal, PassesOnAFullBatchAndEverythingBeforeAColourChange) {
  Batching batching(8);
  BatchingTerminal& out = *batching.terminal;
  ASSERT_TRUE(out.write_all("12345").has_value());
  EXPECT_EQ(batching.behind->output(), "");
  // Five held bytes and four new ones make 9, past the batch of 8; all nine go on together, not
  // cut at eight.
  ASSERT_TRUE(out.write_all("6789").has_value());
  EXPECT_EQ(batching.behind->output(), "123456789");

  ASSERT_TRUE(out.write_all("a").has_value());
  // The held "a" is far below a full batch but must go out first, or it would appear in the new
  // colour.
  EXPECT_EQ(out.set_foreground(colour::GREEN), true);
  ASSERT_TRUE(out.write_all("ok").has_value());
  EXPECT_EQ(out.reset(), true);
  ASSERT_TRUE(out.write_all("!").has_value());
  ASSERT_TRUE(out.release().has_value());
  EXPECT_EQ(batching.behind->output(), "123456789a{fg:2}ok{reset}!");
}

TEST(BatchingTerminal, AWriteErrorBehindReachesTheCallerAndDropsTheBatch) {
  const platform::Error error(platform::ErrorKind::broken_pipe, "closed");
  {
    Batching batching(1024);
    batching.behind->fail_write(1, error);
    // Success here only means the bytes were held; the failure of the first real write shows up at
    // release.
    ASSERT_TRUE(batching.terminal->write_all("lost").has_value());
    EXPECT_EQ(batching.terminal->release(), std::unexpected(error));
    // Nothing is written twice: the next release has nothing to pass on.
    ASSERT_TRUE(batching.terminal->release().has_value());
    EXPECT_EQ(batching.behind->output(), "");
  }
  {
    // Ten bytes overfill a batch of 4, so write_all itself meets the error.
    Batching batching(4);
    batching.behind->fail_write(1, error);
    EXPECT_EQ(batching.terminal->write_all("full batch"), std::unexpected(error));
  }
  {
    Batching batching(1024);
    batching.behind->fail_write(1, error);
    ASSERT_TRUE(batching.terminal->write_all("before").has_value());
    // Passing on the held "before" fails, so its error is returned and the colour call behind is
    // never made.
    EXPECT_EQ(batching.terminal->set_foreground(colour::RED), std::unexpected(error));
    EXPECT_EQ(batching.behind->colour_calls(), 0u);
  }
}

}  // namespace
}  // namespace runner
