// TERM values that try to lead the terminfo search out of its directories, or
// that no file system could hold: the terminal falls back to the console, and
// the valid description waiting at the escaped path is never read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/machinery/temp_dir.hpp"
#include "runner/term/console_terminal.hpp"
#include "runner/term/escape_terminal.hpp"
#include "runner/term/open_terminal.hpp"
#include "term_doubles.hpp"

namespace runner {
namespace {

namespace fs = std::filesystem;

// A compiled entry named "xgood" with 8 colours: enough to be an escape
// terminal when it is found.
std::string good_entry() {
  std::string entry("\x1a\x01\x06\x00\x00\x00\x0e\x00\x00\x00\x00\x00", 12);
  entry += std::string("xgood\0", 6);
  entry += std::string(2 * 13, '\xff');  // numbers 0..12 absent
  entry += std::string("\x08\x00", 2);   // colors (number 13) = 8
  return entry;
}

TEST(TermBadInput, HostileTermFallsBackToTheConsoleWithoutReadingOutside) {
  const auto temp = platform::TempDir::create();
  ASSERT_TRUE(temp);
  const fs::path root = temp->path();
  for (const char* dir : {"ti/x", "ti/2e", "outside/x"}) fs::create_directories(root / dir);
  std::ofstream(root / "outside/x/xgood", std::ios::binary) << good_entry();

  const auto open = [&](const std::string& term) {
    auto written = std::make_shared<std::string>();
    TerminalEnvironment environment{term, std::nullopt, TerminfoEnvironment{{}, (root / "ti").string(), {}}};
    auto terminal =
        open_terminal(environment, std::make_unique<StringSink>(written), std::make_unique<NoConsole>());
    EXPECT_EQ(*written, "") << "TERM=" << term.substr(0, 80);
    return terminal;
  };
  const auto is_console = [](const std::unique_ptr<OutputTerminal>& terminal) {
    return dynamic_cast<ConsoleTerminal*>(terminal.get()) != nullptr;
  };

  // Each of these, joined unchecked to ti/<first letter>/ or ti/<hex>/,
  // resolves to outside/x/xgood.
  const std::string escapes[] = {"../outside/x/xgood", "./../outside/x/xgood", ".\\..\\outside\\x\\xgood"};
  for (const std::string& term : escapes) {
    EXPECT_TRUE(is_console(open(term))) << "TERM=" << term;
  }
  EXPECT_TRUE(is_console(open(std::string(4096, 'x'))));
  EXPECT_TRUE(is_console(open(std::string(2048, '.') + "/")));

  // The same entry inside the searched directory is found and used, so a
  // console above means the escaped path was not followed.
  fs::copy_file(root / "outside/x/xgood", root / "ti/x/xgood");
  EXPECT_NE(dynamic_cast<EscapeTerminal*>(open("xgood").get()), nullptr);
}

}  // namespace
}  // namespace runner
