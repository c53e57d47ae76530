// Padding delays of terminfo strings: which "$..." texts are dropped
// and which stay, and what a reset writes for real compiled descriptions of
// this machine whose reset strings carry padding.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runner/term/escape_terminal.hpp"
#include "runner/term/padding.hpp"
#include "runner/term/terminfo_search.hpp"
#include "term_doubles.hpp"

namespace runner {
namespace {

TEST(RemovePadding, DropsWellFormedDelaysOnly) {
  const struct {
    std::string text;
    std::string kept;
  } rows[] = {
      {"\x1b[m$<2>", "\x1b[m"},
      {"$<20*>a", "a"},
      {"a$<5/>b", "ab"},
      {"$<1.5*/>", ""},
      {"$<1.5/*>", ""},
      {"$<.5>", ""},
      {"$<7.>", ""},
      {"$<0>", ""},
      {"$<2>$<3>x$<120>", "x"},
      {"$$<2>", "$"},
      // Not a padding delay: kept byte for byte.
      {"$", "$"},
      {"$5", "$5"},
      {"$<", "$<"},
      {"$<>", "$<>"},
      {"$<2", "$<2"},
      {"$<*>", "$<*>"},
      {"$<.>", "$<.>"},
      {"$<1.2.3>", "$<1.2.3>"},
      {"$<2x>", "$<2x>"},
      {"$<-2>", "$<-2>"},
      {"$< 2>", "$< 2>"},
      {"$<2*x>", "$<2*x>"},
      {"$<2$<3>>", "$<2>"},
      {"price: $20", "price: $20"},
      {std::string("\0$<2>\0", 6), std::string("\0\0", 2)},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(remove_padding(row.text), row.kept) << row.text;
  }
}

// Reset strings of real descriptions (ncurses-term), with the padding each
// carries noted; the expected bytes are those strings without it.
TEST(RemovePadding, RealDescriptionsResetWithoutPadding) {
  const struct {
    const char* term;
    std::string written;
  } rows[] = {
      {"adm36", "\x1b[m\x0f"},         // sgr0=\E[m\017$<2>
      {"amp219", "\x1b[m"},            // sgr0=\E[m$<2>
      {"apollo_color", "\x1b[m\x0f"},  // sgr0=\E[m\017$<2>
      {"NCRVT100WPP", "\x0f\x1b[0m"},  // sgr0=\017\E[0m$<120>
      {"ddr", "\x1b[m"},               // sgr0=\E[m$<2/>
      {"hp700-wy",
       "\x1b"
       "G0"},                              // sgr0=\EG0$<10/>
      {"xterm-256color", "\x1b(B\x1b[m"},  // no padding
  };
  const TerminfoEnvironment environment{std::nullopt, "/usr/share/terminfo:/lib/terminfo", std::nullopt};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.term);
    auto description = load_terminal_description(row.term, environment);
    ASSERT_TRUE(description.has_value()) << description.error() << " (scripts/deps.sh installs ncurses-term)";
    ASSERT_NE(description->string("sgr0"), nullptr);
    auto written = std::make_shared<std::string>();
    EscapeTerminal terminal(std::make_unique<StringSink>(written), std::move(*description), 0);
    ASSERT_TRUE(terminal.write_all("ok").has_value());
    EXPECT_EQ(terminal.reset(), true);
    EXPECT_EQ(*written, "ok" + row.written);
  }
}

}  // namespace
}  // namespace runner
