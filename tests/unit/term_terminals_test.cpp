// EscapeTerminal and ConsoleTerminal: which bytes and console attributes a
// colour change produces, over a recording sink and a fake console.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/term/console_terminal.hpp"
#include "runner/term/escape_terminal.hpp"
#include "term_xterm_setaf.hpp"

namespace runner {
namespace {

// Records what the terminal writes; the recording outlives the terminal.
struct Recording {
  std::string bytes;
  std::size_t flushes = 0;
  // While this is set, write_all fails with a copy of it; flush still succeeds.
  std::optional<IoError> write_error;
};

class RecordingSink final : public ByteSink {
 public:
  explicit RecordingSink(std::shared_ptr<Recording> recording) : recording_(std::move(recording)) {}
  IoResult write_all(std::string_view bytes) override {
    // Checked before appending, so a failed write leaves the recorded bytes unchanged.
    if (recording_->write_error) return std::unexpected(*recording_->write_error);
    recording_->bytes += bytes;
    return {};
  }
  IoResult flush() override {
    ++recording_->flushes;
    return {};
  }

 private:
  std::shared_ptr<Recording> recording_;
};

using test::XTERM_SETAF;

// Without `colors` the number is left out of the description altogether, which is a different case
// from a count of 0.
TerminalDescription description_with(std::vector<std::pair<std::string, std::string>> strings,
                                     std::optional<std::uint32_t> colors) {
  TerminalDescription description;
  description.names = {"test"};
  // emplace keeps the first value if a name is listed twice.
  for (auto& [name, value] : strings) description.strings.emplace(name, value);
  if (colors) description.numbers.emplace("colors", *colors);
  return description;
}

class EscapeTerminalTest : public ::testing::Test {
 protected:
  EscapeTerminal make(TerminalDescription description, std::optional<std::uint32_t> count = {}) {
    // Worked out in its own statement, before the description is moved: arguments of a single call
    // have no fixed evaluation order, so the count could otherwise be taken from an emptied
    // description.
    std::uint32_t colours = count.value_or(EscapeTerminal::colour_count_of(description));
    return EscapeTerminal(std::make_unique<RecordingSink>(recording), std::move(description), colours);
  }
  std::shared_ptr<Recording> recording = std::make_shared<Recording>();
};

TEST_F(EscapeTerminalTest, ForegroundByColourCount) {
  struct Case {
    std::uint32_t count;
    std::uint32_t colour;
    const char* written;  // nullptr: nothing written, false returned
  };
  // With 8 colours, the bright colours 8 to 15 fall back to their base colour: 12 - 8 = 4 gives
  // "\x1b[34m". With 16 colours, 12 keeps its bright code, 90 + 4 = 94. Colours from 16 up are not
  // folded, so 16 is refused with a count of 8 or 16. With 4 colours, 12 folds to 4, which is
  // still outside 0 to 3, so nothing is written.
  const Case cases[] = {
      {8, 1, "\x1b[31m"},   {8, 9, "\x1b[31m"},  {8, 12, "\x1b[34m"},  {8, 15, "\x1b[37m"},
      {16, 12, "\x1b[94m"}, {16, 8, "\x1b[90m"}, {256, 9, "\x1b[91m"}, {256, 200, "\x1b[38;5;200m"},
      {8, 16, nullptr},     {8, 200, nullptr},   {16, 16, nullptr},    {0, 1, nullptr},
      {4, 5, nullptr},      {4, 12, nullptr},
  };
  for (const Case& c : cases) {
    recording->bytes.clear();
    // setab is given a dummy value because colour_count_of reports 0 when it is absent; this test
    // never expands it.
    auto terminal = make(description_with({{"setaf", XTERM_SETAF}, {"setab", "x"}}, c.count));
    auto changed = terminal.set_foreground(c.colour);
    // A colour that cannot be shown is a successful result holding false, not an error, so the two
    // are checked separately.
    ASSERT_TRUE(changed.has_value()) << changed.error().render();
    EXPECT_EQ(*changed, c.written != nullptr) << c.count << " colours, colour " << c.colour;
    EXPECT_EQ(recording->bytes, c.written ? c.written : "") << c.count << " colours, colour " << c.colour;
  }
}

// A missing setab brings the colour count to 0 even though `colors` is 8, so set_foreground
// declines and writes nothing. reset() does not depend on the count and still sends sgr0.
TEST_F(EscapeTerminalTest, SetafWithoutSetabHasNoColoursButStillResets) {
  auto description = description_with({{"setaf", "\x1b[3%p1%dm"}, {"sgr0", "\x1b[0m"}}, 8);
  EXPECT_EQ(EscapeTerminal::colour_count_of(description), 0u);
  auto terminal = make(std::move(description));
  EXPECT_EQ(terminal.set_foreground(2), false);
  EXPECT_EQ(recording->bytes, "");
  EXPECT_EQ(terminal.reset(), true);
  EXPECT_EQ(recording->bytes, "\x1b[0m");
}

// Both set strings and the number are needed: taking away `colors` or setaf is enough to give 0.
TEST_F(EscapeTerminalTest, ColourCountIsColorsOnlyWithBothSetStrings) {
  EXPECT_EQ(EscapeTerminal::colour_count_of(description_with({{"setaf", "a"}, {"setab", "b"}}, 16)), 16u);
  EXPECT_EQ(EscapeTerminal::colour_count_of(description_with({{"setaf", "a"}, {"setab", "b"}}, {})), 0u);
  EXPECT_EQ(EscapeTerminal::colour_count_of(description_with({{"setab", "b"}}, 16)), 0u);
}

TEST_F(EscapeTerminalTest, ResetTakesTheFirstOfSgr0SgrOp) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> strings;
    const char* written;
  };
  // The order of preference is sgr0, then sgr, then op. In the second row %p1 has no argument and
  // counts as 0, so "%p1%dB" becomes "0B". A description with none of the three, like the one
  // holding just bold, makes reset() return false without writing.
  const Case cases[] = {
      {{{"sgr0", "A"}, {"sgr", "B"}, {"op", "C"}}, "A"},
      {{{"sgr", "%p1%dB"}, {"op", "C"}}, "0B"},  // expanded with no parameters
      {{{"op", "C"}}, "C"},
      {{{"bold", "D"}}, nullptr},
  };
  for (const Case& c : cases) {
    recording->bytes.clear();
    auto terminal = make(description_with(c.strings, 8));
    auto changed = terminal.reset();
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(*changed, c.written != nullptr);
    EXPECT_EQ(recording->bytes, c.written ? c.written : "");
  }
}

TEST_F(EscapeTerminalTest, ExpansionErrorsAreInvalidData) {
  // setaf pushes a number and then asks to print it as a string; sgr0 uses an operator that does
  // not exist. The strings are expanded when they are needed, so the terminal is built without
  // complaint and the error appears at the call.
  auto terminal = make(description_with({{"setaf", "%p1%s"}, {"setab", "x"}, {"sgr0", "%Q"}}, 8));
  auto foreground = terminal.set_foreground(1);
  ASSERT_FALSE(foreground.has_value());
  EXPECT_EQ(foreground.error().kind(), platform::ErrorKind::invalid_data);
  EXPECT_EQ(foreground.error().message(), "non-number on stack with %s");
  auto reset = terminal.reset();
  ASSERT_FALSE(reset.has_value());
  EXPECT_EQ(reset.error().kind(), platform::ErrorKind::invalid_data);
  EXPECT_EQ(reset.error().message(), "unrecognized format option Q");
  // Expansion finishes before the sink is touched, so a failing string sends no partial escape
  // sequence.
  EXPECT_EQ(recording->bytes, "");
}

// An error from the sink must reach the caller with its own kind and message, unlike expansion
// errors, which are reported as invalid_data.
TEST_F(EscapeTerminalTest, WriteErrorsAreReturnedAsThemselves) {
  IoError broken(platform::ErrorKind::broken_pipe, "gone");
  recording->write_error = broken;
  auto terminal = make(msys_terminal_description());
  EXPECT_EQ(terminal.set_foreground(2), std::unexpected(broken));
  EXPECT_EQ(terminal.reset(), std::unexpected(broken));
  EXPECT_EQ(terminal.write_all("text"), std::unexpected(broken));
}

TEST_F(EscapeTerminalTest, BuiltInMsysDescription) {
  auto terminal = make(msys_terminal_description());
  EXPECT_EQ(terminal.colour_count(), 8u);
  EXPECT_EQ(terminal.set_foreground(2), true);
  ASSERT_TRUE(terminal.write_all("ok").has_value());
  EXPECT_EQ(terminal.reset(), true);
  EXPECT_EQ(recording->bytes, "\x1b[32mok\x1b[0m");
}

struct ConsoleLog {
  // Empty stands for output that is not a console.
  std::optional<std::uint16_t> initial;
  std::vector<std::uint16_t> set;
  // Runs parallel to `set`: entry i is the number of flushes seen when attribute word i was set.
  std::vector<std::size_t> flushes_before_set;
};

// Shares the Recording with the sink, which lets it compare the order of flushes on the sink with
// attribute changes on the console.
class FakeConsole final : public Console {
 public:
  FakeConsole(std::shared_ptr<ConsoleLog> log, std::shared_ptr<Recording> output)
      : log_(std::move(log)), output_(std::move(output)) {}
  std::optional<std::uint16_t> attributes() override { return log_->initial; }
  void set_attributes(std::uint16_t attributes) override {
    log_->set.push_back(attributes);
    log_->flushes_before_set.push_back(output_->flushes);
  }

 private:
  std::shared_ptr<ConsoleLog> log_;
  std::shared_ptr<Recording> output_;
};

class ConsoleTerminalTest : public ::testing::Test {
 protected:
  ConsoleTerminal make(std::optional<std::uint16_t> initial) {
    // Stored before the terminal is built, so attributes() gives the right answer even if it is
    // asked during construction.
    log->initial = initial;
    return ConsoleTerminal(std::make_unique<RecordingSink>(recording),
                           std::make_unique<FakeConsole>(log, recording));
  }
  std::shared_ptr<Recording> recording = std::make_shared<Recording>();
  std::shared_ptr<ConsoleLog> log = std::make_shared<ConsoleLog>();
};

TEST_F(ConsoleTerminalTest, BrightYellowOnBlueIsRestoredOnReset) {
  // The low nibble is the foreground and the high nibble the background. 0xE is bright (8) + red
  // (4) + green (2), bright yellow, colour 3 + 8 = 11; 0x1 is blue, colour 4. Setting RED changes
  // the low nibble to 4 and keeps the blue background, giving 0x14, and reset() restores 0x1E.
  auto terminal = make(0x1E);
  EXPECT_EQ(terminal.default_foreground(), 11u);
  EXPECT_EQ(terminal.default_background(), 4u);
  EXPECT_EQ(terminal.set_foreground(colour::RED), true);
  EXPECT_EQ(terminal.reset(), true);
  EXPECT_EQ(log->set, (std::vector<std::uint16_t>{0x14, 0x1E}));
}

TEST_F(ConsoleTerminalTest, NotAConsoleMeansWhiteOnBlack) {
  // With no attributes to read, the terminal takes white on black as its defaults, and reset()
  // still sets them: 0x07 is red, green and blue without the bright bit.
  auto terminal = make(std::nullopt);
  EXPECT_EQ(terminal.default_foreground(), colour::WHITE);
  EXPECT_EQ(terminal.default_background(), colour::BLACK);
  EXPECT_EQ(terminal.reset(), true);
  EXPECT_EQ(log->set, (std::vector<std::uint16_t>{0x07}));
}

TEST_F(ConsoleTerminalTest, AttributeWordOfEachColour) {
  // colour -> foreground bits on a black background (1 blue, 2 green, 4 red, 8 bright)
  const std::uint16_t expected[16] = {0x0, 0x4, 0x2, 0x6, 0x1, 0x5, 0x3, 0x7,
                                      0x8, 0xC, 0xA, 0xE, 0x9, 0xD, 0xB, 0xF};
  auto terminal = make(0x07);
  // Colour numbers count red as 1 and blue as 4, while the console has them the other way round:
  // colour 1 gives 0x4, colour 4 gives 0x1. Bright colours add 8, so colour 12 = 8 + 4 gives 0x9.
  for (std::uint32_t colour = 0; colour < 16; ++colour) {
    ASSERT_TRUE(terminal.set_foreground(colour).has_value());
    EXPECT_EQ(log->set.back(), expected[colour]) << "colour " << colour;
  }
  // 17 keeps its low three bits, 1 for red, and gains the bright bit: 0x4 + 0x8 = 0xC.
  ASSERT_TRUE(terminal.set_foreground(17).has_value());  // numbers above 15 wrap to their bright form
  EXPECT_EQ(log->set.back(), 0xC);
}

TEST_F(ConsoleTerminalTest, DefaultsDecodeEveryAttributeNibble) {
  for (std::uint16_t foreground = 0; foreground < 16; ++foreground) {
    // The background is the complement of the foreground, so 3 gives 0xC3. The 16 words cover all
    // values of both nibbles, and the two nibbles differ in each word, so mixing them up would
    // show.
    auto attributes = static_cast<std::uint16_t>(foreground | ((15 - foreground) << 4));
    auto terminal = make(attributes);
    ASSERT_TRUE(terminal.reset().has_value());
    EXPECT_EQ(log->set.back(), attributes);  // decoding and encoding are inverse
    // console_bits swaps the red and blue bits. That swap is its own inverse, so the function also
    // turns console bits back into a colour number.
    EXPECT_EQ(terminal.default_foreground() % 8, console_bits(foreground & 7u));
    EXPECT_EQ(terminal.default_foreground() >= 8, (foreground & 8) != 0);
  }
}

// Text still buffered when the attributes change would appear in the new colour. The counts 1 and
// 2 show one flush ahead of each of the two changes.
TEST_F(ConsoleTerminalTest, FlushesTextBeforeChangingColour) {
  auto terminal = make(0x07);
  ASSERT_TRUE(terminal.set_foreground(colour::GREEN).has_value());
  ASSERT_TRUE(terminal.reset().has_value());
  EXPECT_EQ(log->flushes_before_set, (std::vector<std::size_t>{1, 2}));
}

}  // namespace
}  // namespace runner
