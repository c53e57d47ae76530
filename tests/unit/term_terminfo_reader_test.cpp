// The compiled terminfo reader on this machine's real entries and on
// corrupted copies of them built at test time.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "platform/file.hpp"
#include "runner/term/terminfo_reader.hpp"

namespace runner {
namespace {

// Feeds parse_terminfo compiled entries installed on the machine, damaged copies of one of them,
// and one small entry written out by hand. field() and set_field() read and patch the 16-bit
// header fields, and layout_of() turns the header into byte positions, so the damage can be aimed
// at a chosen section. CorruptedEntry loads a good xterm-256color entry before each of its tests,
// which alter copies and compare the error text. Tests that need an installed entry are skipped
// when it is absent.
std::optional<std::string> first_existing(std::initializer_list<const char*> paths) {
  for (const char* path : paths) {
    if (platform::path_exists(path)) return path;
  }
  return std::nullopt;
}

// On a read failure this records a test failure and returns an empty string, so the caller carries
// on and must cope with having no bytes.
std::string read_entry(const std::string& path) {
  auto bytes = platform::read_file(path);
  EXPECT_TRUE(bytes.has_value()) << path;
  return bytes.value_or("");
}

std::optional<std::string> xterm_256color() {
  return first_existing({"/usr/share/terminfo/x/xterm-256color", "/lib/terminfo/x/xterm-256color"});
}

// Fields are two bytes, low byte first, so field 5 sits at bytes 10 and 11. The casts to unsigned
// char stop a byte such as 0xFF from being sign-extended and spoiling the other half. The caller
// must make sure the bytes exist, as nothing is checked here.
std::int16_t field(const std::string& bytes, std::size_t index) {
  auto low = static_cast<unsigned char>(bytes[2 * index]);
  auto high = static_cast<unsigned char>(bytes[2 * index + 1]);
  return static_cast<std::int16_t>(low | (high << 8));
}

// The inverse of field(). Negative values go through their unsigned form: -2 is 0xFFFE and is
// stored as FE FF.
void set_field(std::string& bytes, std::size_t index, std::int16_t value) {
  auto raw = static_cast<std::uint16_t>(value);
  bytes[2 * index] = static_cast<char>(raw & 0xFF);
  bytes[2 * index + 1] = static_cast<char>(raw >> 8);
}

// Where the pieces of a compiled entry lie, from its header.
struct Layout {
  std::size_t names_start = 12;
  // Includes the NUL that ends the names section.
  std::size_t names_size;
  // Where the string table begins, right after the string offsets.
  std::size_t table_start;
  std::size_t table_size;
  // One past the last byte of the string table; an extended section, if the entry has one, follows
  // from here.
  std::size_t standard_end() const { return table_start + table_size; }
};

// Expects a well-formed entry: a negative length would turn into a huge size in the casts, and
// fewer than 12 bytes would be read past the end.
Layout layout_of(const std::string& bytes) {
  bool wide = static_cast<std::uint16_t>(field(bytes, 0)) == MAGIC_32BIT;
  auto names = static_cast<std::size_t>(field(bytes, 1));
  auto booleans = static_cast<std::size_t>(field(bytes, 2));
  auto numbers = static_cast<std::size_t>(field(bytes, 3));
  auto strings = static_cast<std::size_t>(field(bytes, 4));
  // Numbers start at an even offset, so one padding byte is added when names and booleans add up
  // to an odd size. For the hand-built entry at the end, 4 name bytes, 1 boolean, 2 numbers and 3
  // strings give 12 + 4 + 1 + 1 + 4 + 6 = 28.
  std::size_t start = 12 + names + booleans + (names + booleans) % 2 + numbers * (wide ? 4 : 2) + strings * 2;
  return {12, names, start, static_cast<std::size_t>(field(bytes, 5))};
}

TEST(TerminfoReader, ReadsXterm256ColorIgnoringItsExtendedSection) {
  auto path = xterm_256color();
  if (!path) GTEST_SKIP() << "no compiled xterm-256color entry on this machine";
  std::string bytes = read_entry(*path);
  // Without bytes after the standard part, the test would not show that an extended section is
  // ignored.
  ASSERT_GT(bytes.size(), layout_of(bytes).standard_end()) << "expected an extended section";

  auto description = parse_terminfo(bytes);
  ASSERT_TRUE(description.has_value()) << description.error();
  EXPECT_EQ(description->names, (std::vector<std::string>{"xterm-256color", "xterm with 256 colors"}));
  EXPECT_EQ(description->numbers.at("colors"), 256u);
  EXPECT_EQ(description->numbers.at("cols"), 80u);
  EXPECT_EQ(description->numbers.at("lines"), 24u);
  EXPECT_TRUE(description->booleans.at("am"));
  EXPECT_TRUE(description->booleans.at("bce"));
  EXPECT_FALSE(description->booleans.contains("hc"));  // present only when set
  EXPECT_EQ(description->strings.at("sgr0"), "\x1b(B\x1b[m");
  EXPECT_EQ(description->strings.at("op"), "\x1b[39;49m");
  EXPECT_EQ(description->strings.at("setaf"),
            "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m");
  EXPECT_FALSE(description->strings.contains("smgl"));
}

TEST(TerminfoReader, ReadsLinuxConsole) {
  auto path = first_existing({"/usr/share/terminfo/l/linux", "/lib/terminfo/l/linux"});
  if (!path) GTEST_SKIP() << "no compiled linux entry on this machine";
  auto description = parse_terminfo(read_entry(*path));
  ASSERT_TRUE(description.has_value()) << description.error();
  EXPECT_EQ(description->names, (std::vector<std::string>{"linux", "Linux console"}));
  EXPECT_EQ(description->numbers.at("colors"), 8u);
  EXPECT_EQ(description->strings.at("setaf"), "\x1b[3%p1%dm");
  EXPECT_EQ(description->strings.at("sgr0"), "\x1b[m\x0f");
}

TEST(TerminfoReader, ReadsThirtyTwoBitNumbers) {
  auto path = first_existing({"/usr/share/terminfo/x/xterm-direct", "/lib/terminfo/x/xterm-direct"});
  if (!path) GTEST_SKIP() << "no 32-bit-number entry (xterm-direct) on this machine";
  std::string bytes = read_entry(*path);
  // Makes sure the entry really uses four-byte numbers; otherwise the checks below would not
  // exercise that path.
  ASSERT_EQ(static_cast<std::uint16_t>(field(bytes, 0)), MAGIC_32BIT);
  auto description = parse_terminfo(bytes);
  ASSERT_TRUE(description.has_value()) << description.error();
  EXPECT_EQ(description->names.front(), "xterm-direct");
  // Neither this value nor 0x10000 fits in 16 bits, so reading two-byte numbers could not produce
  // them.
  EXPECT_EQ(description->numbers.at("colors"), 0x1000000u);
  EXPECT_EQ(description->numbers.at("pairs"), 0x10000u);
  EXPECT_EQ(description->numbers.at("cols"), 80u);
  EXPECT_TRUE(description->strings.contains("setab"));
}

class CorruptedEntry : public ::testing::Test {
 protected:
  // A skip raised in SetUp also keeps the test body from running, so the tests can rely on `bytes`
  // and `layout` being filled.
  void SetUp() override {
    auto path = xterm_256color();
    if (!path) GTEST_SKIP() << "no compiled xterm-256color entry on this machine";
    bytes = read_entry(*path);
    layout = layout_of(bytes);
  }

  // Returns "(parsed)" on success, so a copy that is wrongly accepted shows up as a plain mismatch
  // of text.
  std::string error_of(const std::string& corrupted) {
    auto parsed = parse_terminfo(corrupted);
    return parsed ? "(parsed)" : parsed.error();
  }

  std::string bytes;
  Layout layout{};
};

// Cuts the entry at each length below its full size. A cut before standard_end() must fail; from
// there on just the extended section is incomplete, and the result must equal that of the whole
// entry.
TEST_F(CorruptedEntry, EveryTruncationOfTheStandardPartIsEndOfFile) {
  auto whole = parse_terminfo(bytes);
  ASSERT_TRUE(whole.has_value());
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    auto parsed = parse_terminfo(std::string_view(bytes).substr(0, length));
    if (length < layout.standard_end()) {
      ASSERT_FALSE(parsed.has_value()) << "length " << length;
      EXPECT_EQ(parsed.error(), "end of file") << "length " << length;
    } else {
      ASSERT_TRUE(parsed.has_value()) << "length " << length << ": " << parsed.error();
      EXPECT_EQ(*parsed, *whole) << "length " << length;
    }
  }
}

TEST_F(CorruptedEntry, HeaderFieldsOutOfRange) {
  struct Case {
    std::size_t index;
    std::int16_t value;
    const char* error;
  };
  // Indexes 0 to 5 are the magic, the names size, the counts of booleans, numbers and strings, and
  // the string table size. The magic is reported in octal, so 0x1234 appears as 11064. A names
  // size of -1 passes the check for lengths below -1 and is then refused for being under 1 byte.
  const Case cases[] = {
      {0, 0x1234, "invalid magic number, found 11064"},
      {0, 0, "invalid magic number, found 0"},
      {0, 0433, "invalid magic number, found 433"},
      {1, -2, "incompatible file: length fields must be  >= -1"},
      {2, -2, "incompatible file: length fields must be  >= -1"},
      {3, -32768, "incompatible file: length fields must be  >= -1"},
      {4, -3, "incompatible file: length fields must be  >= -1"},
      {5, -2, "incompatible file: length fields must be  >= -1"},
      {1, 0, "incompatible file: names field must be at least 1 byte wide"},
      {1, -1, "incompatible file: names field must be at least 1 byte wide"},
      {2, 45, "incompatible file: more booleans than expected"},
      {3, 40, "incompatible file: more numbers than expected"},
      {4, 415, "incompatible file: more string offsets than expected"},
      {4, 32767, "incompatible file: more string offsets than expected"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so exactly one field is wrong at a time.
    std::string corrupted = bytes;
    set_field(corrupted, c.index, c.value);
    EXPECT_EQ(error_of(corrupted), c.error) << "field " << c.index << " = " << c.value;
  }
}

TEST_F(CorruptedEntry, CountsLargerThanTheFileAreEndOfFile) {
  // These are the sizes of the names section and the string table. 32767, the largest value a
  // field can hold, is reported as missing data here, whereas the same value as a string count is
  // refused as too many offsets.
  for (std::size_t index : {std::size_t{1}, std::size_t{5}}) {
    std::string corrupted = bytes;
    set_field(corrupted, index, 32767);
    EXPECT_EQ(error_of(corrupted), "end of file") << "field " << index;
  }
}

TEST_F(CorruptedEntry, NamesSection) {
  std::string unterminated = bytes;
  // Overwrites the NUL that closes the names section.
  unterminated[layout.names_start + layout.names_size - 1] = 'x';
  EXPECT_EQ(error_of(unterminated), "incompatible file: missing null terminator for names section");

  std::string not_utf8 = bytes;
  // The byte 0xFF cannot occur anywhere in valid UTF-8.
  not_utf8[layout.names_start + 1] = '\xff';
  EXPECT_EQ(error_of(not_utf8), "input not utf-8");
}

TEST_F(CorruptedEntry, StringWithoutNulInsideTheTable) {
  std::string unterminated = bytes;
  // The last byte of the table ends its last string. More bytes may follow in the file, but the
  // search for a NUL must stop at the end of the table.
  unterminated[layout.standard_end() - 1] = 'x';
  EXPECT_EQ(error_of(unterminated), "invalid file: missing NUL in string_table");

  // An offset pointing past the table.
  std::string far = bytes;
  // The offsets take two bytes each and lie directly before the table, so stepping back twice
  // their count reaches the first one.
  std::size_t first_offset = layout.table_start - 2 * static_cast<std::size_t>(field(bytes, 4));
  far[first_offset] = static_cast<char>(0xF0);
  // Together with the low byte 0xF0 this makes 0x7FF0 = 32752. It is positive, so it is taken as a
  // real offset and not as one of the negative markers for an absent or cancelled string.
  far[first_offset + 1] = 0x7F;
  EXPECT_EQ(error_of(far), "invalid file: missing NUL in string_table");
}

TEST(TerminfoReader, SmallHandBuiltEntry) {
  // Names "t|x", one boolean (bw), a padding byte, cols and an absent number,
  // setaf-less offsets: cbt absent, bel = "\a", cr cancelled (-2).
  std::string entry("\x1a\x01\x04\x00\x01\x00\x02\x00\x03\x00\x02\x00", 12);
  entry += std::string("t|x\0", 4);
  // Header, names and boolean come to 12 + 4 + 1 = 17 bytes; the extra byte puts the numbers at
  // offset 18.
  entry += std::string("\x01\x00", 2);  // bw set, then the padding byte
  // 0x0050 is 80 for cols; 0xFFFF is -1, an absent number.
  entry += std::string("\x50\x00\xff\xff", 4);
  // Three offsets: -1 (absent), 0 (the start of the table) and -2 (cancelled).
  entry += std::string("\xff\xff\x00\x00\xfe\xff", 6);
  entry += std::string("\x07\x00", 2);
  auto description = parse_terminfo(entry);
  ASSERT_TRUE(description.has_value()) << description.error();
  EXPECT_EQ(description->names, (std::vector<std::string>{"t", "x"}));
  EXPECT_EQ(description->booleans, (std::map<std::string, bool, std::less<>>{{"bw", true}}));
  EXPECT_EQ(description->numbers, (std::map<std::string, std::uint32_t, std::less<>>{{"cols", 80}}));
  // Comparing whole maps shows that absent and cancelled capabilities leave no key behind, not
  // even one with an empty value.
  EXPECT_EQ(description->strings, (std::map<std::string, std::string, std::less<>>{{"bel", "\a"}}));
}

}  // namespace
}  // namespace runner
