// Where the terminfo search looks, in which order, and that TERM cannot steer
// it outside the searched directories. Directory trees are built in temp dirs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machinery/temp_dir.hpp"
#include "runner/term/terminfo_search.hpp"

namespace runner {
namespace {

namespace fs = std::filesystem;

// Checks the list of directories terminfo_directories derives from the environment, then the file
// find_terminfo_file picks from them, and finally how load_terminal_description reports failures.
// The fixture builds small directory trees in a temp dir, and only_dirs() confines a search to the
// directories it is given. These four directories end the list when TERMINFO_DIRS is unset.
std::vector<std::string> STANDARD_TAIL = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                                          "/boot/system/data/terminfo"};

std::vector<std::string> with_tail(std::vector<std::string> head) {
  head.insert(head.end(), STANDARD_TAIL.begin(), STANDARD_TAIL.end());
  return head;
}

TEST(TerminfoDirectories, Order) {
  struct Case {
    TerminfoEnvironment environment;
    std::vector<std::string> expected;
  };
  // The three values are TERMINFO, TERMINFO_DIRS and HOME. Setting TERMINFO_DIRS, even to an empty
  // string, drops the home directory and the standard tail. Each empty piece becomes
  // /usr/share/terminfo, and repeats are kept: "/a::/b:" splits into four pieces, the second and
  // fourth of them empty.
  const Case cases[] = {
      {{{}, {}, "/home/u"}, with_tail({"/home/u/.terminfo"})},
      {{{}, {}, {}}, with_tail({})},
      {{"/t", {}, "/home/u"}, with_tail({"/t", "/home/u/.terminfo"})},
      {{"/t", ":/opt/ti", "/home/u"}, {"/t", "/usr/share/terminfo", "/opt/ti"}},
      {{{}, "/a::/b:", "/home/u"}, {"/a", "/usr/share/terminfo", "/b", "/usr/share/terminfo"}},
      {{{}, "", "/home/u"}, {"/usr/share/terminfo"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminfo_directories(c.environment), c.expected)
        << "TERMINFO=" << c.environment.terminfo.value_or("(unset)")
        << " TERMINFO_DIRS=" << c.environment.terminfo_dirs.value_or("(unset)");
  }
}

class TerminfoSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = platform::TempDir::create();
    ASSERT_TRUE(created.has_value());
    temp.emplace(std::move(*created));
  }

  // Creates root/relative (and its directories) holding `content`.
  std::string place(const std::string& relative, const std::string& content = "entry") {
    fs::path path = fs::path(temp->path()) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // Creates the directory as well as naming it, so a test can search an empty one.
  std::string dir(const std::string& relative) {
    fs::path path = fs::path(temp->path()) / relative;
    fs::create_directories(path);
    return path.string();
  }

  // Leaves TERMINFO and HOME unset; with TERMINFO_DIRS given, the standard directories are not
  // added either.
  TerminfoEnvironment only_dirs(const std::string& dirs) { return {{}, dirs, {}}; }

  std::optional<platform::TempDir> temp;
};

TEST_F(TerminfoSearch, LetterBeforeHexAndDirectoriesInOrder) {
  std::string a = dir("a"), b = dir("b");
  // 78 is the hexadecimal code of "x", the other subdirectory name an entry may be filed under.
  // Directory a is still empty, so the search moves on to b.
  std::string b_hex = place("b/78/xterm-test");
  EXPECT_EQ(find_terminfo_file("xterm-test", only_dirs(a + ":" + b)), b_hex);

  // The files are added from lowest to highest priority, so each new one must take over: first a
  // before b, then the letter directory before the hexadecimal one within a.
  std::string a_hex = place("a/78/xterm-test");
  EXPECT_EQ(find_terminfo_file("xterm-test", only_dirs(a + ":" + b)), a_hex);

  std::string a_letter = place("a/x/xterm-test");
  EXPECT_EQ(find_terminfo_file("xterm-test", only_dirs(a + ":" + b)), a_letter);
  // A directory that does not exist is passed over without an error.
  EXPECT_EQ(find_terminfo_file("xterm-test", only_dirs(temp->path() + "/missing:" + b)), b_hex);

  std::string t = place("t/x/xterm-test");
  // TERMINFO names t and TERMINFO_DIRS names a, which also holds the entry; TERMINFO wins.
  EXPECT_EQ(find_terminfo_file("xterm-test", TerminfoEnvironment{dir("t"), a, {}}), t);
  // The standard directories are searched here too, so the test needs a name that is not installed
  // on the machine.
  EXPECT_EQ(find_terminfo_file("xterm-test", TerminfoEnvironment{{}, {}, temp->path() + "/home"}),
            std::unexpected(std::string("terminfo file not found")));
  std::string home = place("home/.terminfo/x/xterm-test");
  EXPECT_EQ(find_terminfo_file("xterm-test", TerminfoEnvironment{{}, {}, temp->path() + "/home"}), home);
}

TEST_F(TerminfoSearch, EmptyPieceStandsForUsrShareTerminfo) {
  // The leading colon puts /usr/share/terminfo first. The name is not expected there, so the
  // search must go on to the next piece.
  std::string only_here = place("ti/78/xterm-only-in-temp");
  EXPECT_EQ(find_terminfo_file("xterm-only-in-temp", only_dirs(":" + dir("ti"))), only_here);

  const std::string shared = "/usr/share/terminfo/x/xterm-direct";
  if (!fs::exists(shared)) GTEST_SKIP() << shared << " is not installed";
  // A rival copy in the later directory: the shared file must still be chosen, which shows that
  // the empty piece keeps its place in the order.
  place("ti/78/xterm-direct");
  EXPECT_EQ(find_terminfo_file("xterm-direct", only_dirs(":" + dir("ti"))), shared);
}

TEST_F(TerminfoSearch, NamesThatCouldLeaveTheDirectoriesFindNothing) {
  // Each of these files exists where the unchecked name would lead.
  dir("ti/x");
  // With the first character as subdirectory, "../x/escaped" would resolve to ti/./../x/escaped,
  // which is this file outside ti.
  place("x/escaped");
  // "a/b" would lead here, inside ti, and must be refused all the same because it contains a
  // slash.
  place("ti/a/a/b");
  // The explicit length 3 keeps the NUL inside "a\0b"; without it the string would stop at "a".
  const std::string names[] = {
      "",   "../x/escaped",         "x/../../x/escaped",   "a/b",
      "..", std::string("a\0b", 3), std::string(300, 'a'), "a\\b",
  };
  for (const std::string& name : names) {
    EXPECT_EQ(find_terminfo_file(name, only_dirs(dir("ti"))),
              std::unexpected(std::string("terminfo file not found")))
        << "TERM=" << name;
  }
}

TEST_F(TerminfoSearch, LoadReportsReadAndParseFailures) {
  std::string ti = dir("ti");
  // Read low byte first, 0x01 and 0x02 make 0x0201, which is 1001 in octal.
  place("ti/b/bad-magic", std::string("\x01\x02\x00\x00", 4));
  // A directory stands where the entry's file should be. The load has to fail, but the test leaves
  // the wording of the message open.
  dir("ti/d/a-directory");
  EXPECT_EQ(load_terminal_description("bad-magic", only_dirs(ti)),
            std::unexpected(std::string("invalid magic number, found 1001")));
  EXPECT_FALSE(load_terminal_description("a-directory", only_dirs(ti)).has_value());
  EXPECT_EQ(load_terminal_description("absent", only_dirs(ti)),
            std::unexpected(std::string("terminfo file not found")));
}

}  // namespace
}  // namespace runner
