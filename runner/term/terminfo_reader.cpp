// Compiled terminfo reader. Every count in the file is checked against the
// bytes actually present before it is used, so no input can read out of
// bounds.
#include "runner/term/terminfo_reader.hpp"

#include <cstdint>
#include <optional>

#include "platform/utf8.hpp"

namespace runner {
namespace {

using Parsed = std::expected<TerminalDescription, std::string>;

const std::string END_OF_FILE = "end of file";

// A cursor over the input that hands out bytes only while they exist.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  std::optional<std::string_view> take(std::size_t count) {
    // position_ never passes the end, so the subtraction cannot wrap, whereas adding count to
    // position_ could. A refused request leaves the cursor where it was.
    if (count > bytes_.size() - position_) return std::nullopt;
    std::string_view piece = bytes_.substr(position_, count);
    position_ += count;
    return piece;
  }

  std::optional<std::int16_t> take_i16() {
    auto piece = take(2);
    if (!piece) return std::nullopt;
    // The low byte comes first. Bytes FF FF make 65535, which the signed cast below turns into -1,
    // the mark for an absent value.
    auto value = static_cast<std::uint16_t>(byte(*piece, 0) | (byte(*piece, 1) << 8));
    return static_cast<std::int16_t>(value);
  }

  std::optional<std::int32_t> take_i32() {
    auto piece = take(4);
    if (!piece) return std::nullopt;
    std::uint32_t value = byte(*piece, 0) | (byte(*piece, 1) << 8) | (byte(*piece, 2) << 16) |
                          (static_cast<std::uint32_t>(byte(*piece, 3)) << 24);
    return static_cast<std::int32_t>(value);
  }

 private:
  static std::uint32_t byte(std::string_view piece, std::size_t index) {
    // Without the unsigned cast, a byte of 128 or more could be sign-extended and set all the
    // higher bits of the combined number.
    return static_cast<unsigned char>(piece[index]);
  }

  std::string_view bytes_;
  std::size_t position_ = 0;
};

// The names and table sizes are in bytes, the other three count entries. wide_numbers affects the
// numbers alone, which then take four bytes instead of two; string offsets are two bytes in both
// formats.
struct Header {
  bool wide_numbers = false;
  std::size_t names_size = 0;
  std::size_t boolean_count = 0;
  std::size_t number_count = 0;
  std::size_t string_count = 0;
  std::size_t table_size = 0;
};

std::string octal(unsigned value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + value % 8));
    value /= 8;
  } while (value != 0);
  return digits;
}

std::expected<Header, std::string> read_header(ByteReader& reader) {
  auto magic = reader.take_i16();
  if (!magic) return std::unexpected(END_OF_FILE);
  // Back to unsigned, so the comparison and the octal text in the error see the stored 16 bits
  // rather than a negative number.
  auto magic_value = static_cast<std::uint16_t>(*magic);
  if (magic_value != MAGIC_16BIT && magic_value != MAGIC_32BIT) {
    return std::unexpected("invalid magic number, found " + octal(magic_value));
  }

  // -1 is the format's way of writing an empty section.
  std::size_t lengths[5] = {};
  for (std::size_t& length : lengths) {
    auto field = reader.take_i16();
    if (!field) return std::unexpected(END_OF_FILE);
    if (*field < -1) return std::unexpected("incompatible file: length fields must be  >= -1");
    length = *field == -1 ? 0 : static_cast<std::size_t>(*field);
  }
  // The file stores the five lengths in the order of Header's fields, so reordering the fields
  // would silently mix up the sections.
  Header header{magic_value == MAGIC_32BIT, lengths[0], lengths[1], lengths[2], lengths[3], lengths[4]};

  // read_names relies on this: it looks at the last byte of the section, which must therefore
  // exist.
  if (header.names_size == 0) {
    return std::unexpected("incompatible file: names field must be at least 1 byte wide");
  }
  // These three limits are what allows parse_terminfo to index the name tables by position without
  // checking again.
  if (header.boolean_count > BOOLEAN_COUNT) {
    return std::unexpected("incompatible file: more booleans than expected");
  }
  if (header.number_count > NUMBER_COUNT) {
    return std::unexpected("incompatible file: more numbers than expected");
  }
  if (header.string_count > STRING_COUNT) {
    return std::unexpected("incompatible file: more string offsets than expected");
  }
  return header;
}

std::expected<std::vector<std::string>, std::string> read_names(ByteReader& reader, std::size_t size) {
  auto section = reader.take(size);
  if (!section) return std::unexpected(END_OF_FILE);
  // The terminator is required at the very end of the section and is cut off before the names are
  // split.
  if (section->back() != '\0') {
    return std::unexpected("incompatible file: missing null terminator for names section");
  }
  std::string_view text = section->substr(0, size - 1);
  if (!platform::is_valid_utf8(text)) return std::unexpected("input not utf-8");

  std::vector<std::string> names;
  std::size_t start = 0;
  while (true) {
    std::size_t bar = text.find('|', start);
    // At the last name bar is npos; the huge length that results is cut to the end of the text by
    // substr. "a|b" gives two names, a text without a bar gives one, and an empty text gives one
    // empty name.
    names.emplace_back(text.substr(start, bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return names;
}

}  // namespace

// The reader only moves forward, so the sections must be taken in file order: header, names,
// booleans, an optional pad byte, numbers, string offsets, string table. The first failure returns
// its text, and what was gathered until then is discarded.
Parsed parse_terminfo(std::string_view bytes) {
  ByteReader reader(bytes);
  auto header = read_header(reader);
  if (!header) return std::unexpected(header.error());

  TerminalDescription description;
  auto names = read_names(reader, header->names_size);
  if (!names) return std::unexpected(names.error());
  description.names = std::move(*names);

  auto booleans = reader.take(header->boolean_count);
  if (!booleans) return std::unexpected(END_OF_FILE);
  for (std::size_t i = 0; i < booleans->size(); ++i) {
    // Only a byte of exactly 1 is recorded, so the map holds no false entries: a capability that
    // is not set is simply missing.
    if ((*booleans)[i] == 1) description.booleans.emplace(BOOLEAN_NAMES[i], true);
  }

  // Numbers start on an even offset.
  if ((header->names_size + header->boolean_count) % 2 != 0 && !reader.take(1)) {
    // The header before these sections is six 16-bit fields, 12 bytes, so the two sizes alone
    // decide the parity: 5 + 4 = 9 calls for a pad byte, 6 + 4 = 10 does not. The value of the pad
    // byte is not examined.
    return std::unexpected(END_OF_FILE);
  }

  // Negative numbers and offsets mark absent (-1) or cancelled (-2)
  // capabilities; none of them is a value.
  for (std::size_t i = 0; i < header->number_count; ++i) {
    std::optional<std::int32_t> value;
    if (header->wide_numbers) {
      value = reader.take_i32();
    } else if (auto narrow = reader.take_i16()) {
      // Widening keeps the sign, so one test for negative values below serves both number sizes.
      value = *narrow;
    }
    if (!value) return std::unexpected(END_OF_FILE);
    if (*value >= 0) description.numbers.emplace(NUMBER_NAMES[i], static_cast<std::uint32_t>(*value));
  }

  // The table comes after all the offsets, so they are collected first and resolved once it has
  // been read.
  std::vector<std::int16_t> offsets;
  offsets.reserve(header->string_count);
  for (std::size_t i = 0; i < header->string_count; ++i) {
    auto offset = reader.take_i16();
    if (!offset) return std::unexpected(END_OF_FILE);
    offsets.push_back(*offset);
  }

  auto table = reader.take(header->table_size);
  if (!table) return std::unexpected(END_OF_FILE);
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    if (offsets[i] < 0) continue;
    auto start = static_cast<std::size_t>(offsets[i]);
    // An offset at or past the end of the table is treated like a string without its NUL. The
    // search stays inside the table, so a string cannot run on into bytes that follow it.
    std::size_t end = start < table->size() ? table->find('\0', start) : std::string_view::npos;
    if (end == std::string_view::npos) {
      return std::unexpected("invalid file: missing NUL in string_table");
    }
    // The text is copied, so the description does not depend on the input bytes. Offsets may share
    // a string's tail: in a table holding "abc" and a NUL, offset 0 gives "abc" and offset 1 "bc".
    // An offset that points at a NUL gives an empty string, which is present, not absent.
    description.strings.emplace(STRING_NAMES[i], std::string(table->substr(start, end - start)));
  }
  return description;
}

}  // namespace runner
