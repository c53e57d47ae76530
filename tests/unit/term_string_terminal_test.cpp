// The StringTerminal double that reporter tests rely on: markers in call
// order and failures injected exactly where asked.
#include <gtest/gtest.h>

#include "runner/term/string_terminal.hpp"

namespace runner {
namespace {

// Pins down what StringTerminal records and how it fails on request, since other tests compare
// against its output. output() mixes the written text with markers such as {fg:2} and {reset},
// while bytes() holds the text alone.
TEST(StringTerminal, RecordsBytesAndColourMarkersInOrder) {
  StringTerminal terminal;
  ASSERT_TRUE(terminal.write_all("test a ... ").has_value());
  EXPECT_EQ(terminal.set_foreground(colour::GREEN), true);
  ASSERT_TRUE(terminal.write_all("ok").has_value());
  EXPECT_EQ(terminal.reset(), true);
  ASSERT_TRUE(terminal.flush().has_value());
  EXPECT_EQ(terminal.output(), "test a ... {fg:2}ok{reset}");
  EXPECT_EQ(terminal.bytes(), "test a ... ok");
  EXPECT_EQ(terminal.flush_calls(), 1u);

  // Built with false, the terminal answers false to a colour change but still records the marker,
  // so a test can see that the change was asked for.
  StringTerminal colourless(false);
  EXPECT_EQ(colourless.set_foreground(colour::RED), false);
  EXPECT_EQ(colourless.output(), "{fg:1}");
}

TEST(StringTerminal, FailsOnlyTheChosenCall) {
  StringTerminal terminal;
  platform::Error error(platform::ErrorKind::write_zero, "full");
  // Calls are numbered from 1. Writes, colour changes and flushes count separately, while
  // set_foreground and reset share one count: fail_colour(2) lets set_foreground(3) through and
  // fails the reset after it.
  terminal.fail_write(2, error);
  terminal.fail_colour(2);
  terminal.fail_flush(1);
  EXPECT_TRUE(terminal.write_all("a").has_value());
  EXPECT_EQ(terminal.write_all("b"), std::unexpected(error));
  EXPECT_TRUE(terminal.write_all("c").has_value());
  EXPECT_TRUE(terminal.set_foreground(3).has_value());
  EXPECT_EQ(terminal.reset(), std::unexpected(StringTerminal::default_error()));
  EXPECT_FALSE(terminal.flush().has_value());
  EXPECT_TRUE(terminal.flush().has_value());
  EXPECT_EQ(terminal.output(), "ac{fg:3}");
}

}  // namespace
}  // namespace runner
