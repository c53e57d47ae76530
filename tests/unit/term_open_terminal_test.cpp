// Which terminal standard output gets (escape sequences from a description,
// mintty's built-in one, or the console).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.hpp"
#include "platform/file.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "runner/term/escape_terminal.hpp"
#include "runner/term/open_terminal.hpp"
#include "term_doubles.hpp"

namespace runner {
namespace {

namespace fs = std::filesystem;

// Drives open_terminal with made-up TERM and MSYSCON values and checks whether it hands back a
// ConsoleTerminal or an EscapeTerminal. The fixture owns a fresh temp dir; place() puts terminfo
// entries into it and environment() points the search at that directory alone. open() passes a
// sink that shares the string `written` with the fixture, so a test can check both the kind of
// terminal and the escape bytes it produced. The last test goes through open_stdout_terminal
// instead, so it has to change the process's own variables and relies on EnvironmentGuard to
// restore them.
std::optional<std::string> real_xterm_256color() {
  for (const char* path : {"/usr/share/terminfo/x/xterm-256color", "/lib/terminfo/x/xterm-256color"}) {
    if (platform::path_exists(path)) return path;
  }
  return std::nullopt;
}

class OpenTerminal : public ::testing::Test {
 protected:
  // Creates the "x" subdirectory up front because place() makes no directories itself.
  void SetUp() override {
    auto created = platform::TempDir::create();
    ASSERT_TRUE(created.has_value());
    temp.emplace(std::move(*created));
    fs::create_directories(fs::path(temp->path()) / "x");
  }

  // Files the entry under its first letter, so "xbad" lands in <temp>/x/xbad. A stream that fails
  // to open reports nothing here, so a name starting with another letter would leave no file
  // unless its directory is made first.
  void place(const std::string& name, const std::string& content) {
    std::ofstream(fs::path(temp->path()) / name.substr(0, 1) / name, std::ios::binary) << content;
  }

  // The environment with only the temp dir searched.
  TerminalEnvironment environment(std::optional<std::string> term, std::optional<std::string> msyscon) {
    // The middle member is the TERMINFO_DIRS list. Once it is set, the home and standard
    // directories drop out of the search, so entries installed on the machine cannot change the
    // result.
    return {std::move(term), std::move(msyscon), TerminfoEnvironment{{}, temp->path(), {}}};
  }

  std::unique_ptr<OutputTerminal> open(const TerminalEnvironment& environment) {
    return open_terminal(environment, std::make_unique<StringSink>(written), std::make_unique<NoConsole>());
  }

  std::optional<platform::TempDir> temp;
  // Shared with the sink, since the terminal takes ownership of the sink while the test still
  // needs to read the bytes.
  std::shared_ptr<std::string> written = std::make_shared<std::string>();
};

// A null terminal also gives false, because dynamic_cast of a null pointer is null.
bool is_console(const std::unique_ptr<OutputTerminal>& terminal) {
  return dynamic_cast<ConsoleTerminal*>(terminal.get()) != nullptr;
}

TEST_F(OpenTerminal, RouteByEnvironment) {
  // The first two bytes are read low byte first: 0x1b, 0x01 make 0x011b, which is octal 433. The
  // explicit length 4 keeps the two NUL bytes, which a plain literal would end at.
  place("xbad", std::string("\x1b\x01\x00\x00", 4));  // magic 0o433
  struct Case {
    std::optional<std::string> term;
    std::optional<std::string> msyscon;
    bool console;
  };
  // A description that is found but cannot be parsed (xbad) is treated like a missing one: the
  // console, unless MSYSCON is "mintty.exe". The shorter "mintty" does not select the built-in
  // description.
  const Case cases[] = {
      {{}, {}, true},         {{}, "mintty.exe", true},  // the built-in description needs TERM
      {"xmissing", {}, true}, {"xmissing", "mintty.exe", false}, {"xmissing", "mintty", true},
      {"xbad", {}, true},     {"xbad", "mintty.exe", false},     {"../x/xbad", {}, true},
  };
  for (const Case& c : cases) {
    auto terminal = open(environment(c.term, c.msyscon));
    EXPECT_EQ(is_console(terminal), c.console)
        << "TERM=" << c.term.value_or("(unset)") << " MSYSCON=" << c.msyscon.value_or("(unset)");
  }
}

TEST_F(OpenTerminal, MinttyFallbackUsesTheBuiltInDescription) {
  auto terminal = open(environment("xmissing", "mintty.exe"));
  auto* escape = dynamic_cast<EscapeTerminal*>(terminal.get());
  ASSERT_NE(escape, nullptr);
  EXPECT_EQ(escape->description().names, std::vector<std::string>{"cygwin"});
  EXPECT_EQ(terminal->set_foreground(colour::GREEN), true);
  EXPECT_EQ(terminal->reset(), true);
  // GREEN is colour 2, so the foreground code is 30 + 2 = 32.
  EXPECT_EQ(*written, "\x1b[32m\x1b[0m");
}

TEST_F(OpenTerminal, FoundDescriptionIsUsedWithItsColours) {
  auto source = real_xterm_256color();
  if (!source) GTEST_SKIP() << "no compiled xterm-256color entry on this machine";
  auto bytes = platform::read_file(*source);
  ASSERT_TRUE(bytes.has_value());
  place("xterm-256color", *bytes);

  // MSYSCON is set as well, so this also shows that a description found by the search wins over
  // the built-in one, whose name would be "cygwin".
  auto terminal = open(environment("xterm-256color", "mintty.exe"));
  auto* escape = dynamic_cast<EscapeTerminal*>(terminal.get());
  ASSERT_NE(escape, nullptr);
  EXPECT_EQ(escape->description().names.front(), "xterm-256color");
  EXPECT_EQ(escape->colour_count(), 256u);
  EXPECT_EQ(terminal->set_foreground(9), true);
  EXPECT_EQ(terminal->reset(), true);
  // Colour 9 is the second bright colour: 90 + (9 - 8) = 91. The reset bytes are this entry's own
  // sgr0, not the built-in "\x1b[0m".
  EXPECT_EQ(*written, "\x1b[91m\x1b(B\x1b[m");
}

// Puts the variables back as they were when the test ends.
class EnvironmentGuard {
 public:
  explicit EnvironmentGuard(std::initializer_list<const char*> names) {
    // An unset variable is saved as an empty optional, which the destructor tells apart from one
    // set to an empty string.
    for (const char* name : names) saved_.emplace_back(name, platform::env_raw(name));
  }
  EnvironmentGuard(const EnvironmentGuard&) = delete;
  EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;
  ~EnvironmentGuard() {
    for (const auto& [name, value] : saved_) {
      if (value)
        platform::set_env(name, *value);
      else
        platform::unset_env(name);
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// open_stdout_terminal reads the process environment itself.
TEST_F(OpenTerminal, StdoutTerminalReadsTheProcessEnvironment) {
  // Must be constructed before the first change below, and must list each variable the test
  // touches, or a later test would see the altered value.
  EnvironmentGuard guard{"TERM", "MSYSCON", "TERMINFO", "TERMINFO_DIRS"};
  platform::unset_env("TERM");
  // TERMINFO is searched ahead of TERMINFO_DIRS, so a value inherited from the shell could supply
  // an entry from outside the temp dir.
  platform::unset_env("TERMINFO");
  platform::set_env("MSYSCON", "mintty.exe");
  platform::set_env("TERMINFO_DIRS", temp->path());
  EXPECT_TRUE(is_console(open_stdout_terminal()));
  platform::set_env("TERM", "xmissing");
  EXPECT_FALSE(is_console(open_stdout_terminal()));
}

}  // namespace
}  // namespace runner
