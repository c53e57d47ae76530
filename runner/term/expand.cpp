// Parameterized-string expansion. Arithmetic wraps around in 32 bits and
// division by zero gives 0, so no capability string, however malformed, can
// overflow or trap; the result is bounded, so none can flood the output.
#include "runner/term/expand.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace runner {
namespace {

using Expanded = std::expected<std::string, std::string>;

// Widths and precisions beyond this are refused: no terminal needs them, and
// a hostile file could otherwise ask for gigabytes of padding.
constexpr std::size_t MAX_FORMAT_FIELD = 4095;

// The defaults are those of a bare %d. Precision is optional because an explicit 0 differs from
// none: it prints the value 0 as no digits, and its mere presence turns off zero padding.
struct FormatFlags {
  bool left = false;
  bool sign = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  std::size_t width = 0;
  std::optional<std::size_t> precision;
};

std::string digits_of(std::uint32_t value, unsigned base, bool upper) {
  const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string digits;
  // The body runs at least once, so 0 gives "0". For 10 in base 8 it puts 2 down, then 1 in front,
  // giving "12".
  do {
    digits.insert(digits.begin(), symbols[value % base]);
    value /= base;
  } while (value != 0);
  return digits;
}

// printf's %d, %o, %x and %X on one int, with its flags, width and precision.
std::string format_number(std::int32_t value, char conversion, const FormatFlags& flags) {
  std::string prefix;
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  unsigned base = 10;
  if (conversion == 'd') {
    if (value < 0) {
      prefix = "-";
      // Negating as unsigned is defined even for -2147483648, whose magnitude 2147483648 has no
      // signed 32-bit form. The other conversions keep the raw bits, so -1 in hexadecimal is
      // ffffffff.
      magnitude = 0u - magnitude;
    } else if (flags.sign) {
      prefix = "+";
    } else if (flags.space) {
      prefix = " ";
    }
  } else {
    base = conversion == 'o' ? 8 : 16;
  }

  std::string digits = digits_of(magnitude, base, conversion == 'X');
  if (flags.precision) {
    if (*flags.precision == 0 && magnitude == 0) digits.clear();
    if (digits.size() < *flags.precision) digits.insert(0, *flags.precision - digits.size(), '0');
  }
  if (flags.alternate) {
    // This runs after the precision has added its zeros, so 8 under "%#.3o" is already "010" and
    // gets no further 0.
    if (conversion == 'o' && (digits.empty() || digits.front() != '0')) digits.insert(0, "0");
    if (conversion == 'x' && magnitude != 0) prefix = "0x";
    if (conversion == 'X' && magnitude != 0) prefix = "0X";
  }

  std::size_t length = prefix.size() + digits.size();
  if (length >= flags.width) return prefix + digits;
  std::size_t padding = flags.width - length;
  if (flags.left) return prefix + digits + std::string(padding, ' ');
  // Zeros go between sign and digits: -5 in width 4 is "-005". Left alignment, tested first, wins
  // over zero padding.
  if (flags.zero && !flags.precision) return prefix + std::string(padding, '0') + digits;
  return std::string(padding, ' ') + prefix + digits;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A single-pass interpreter for one string. run copies literal bytes and hands the character after
// each % to escape; the helpers share position_ and consume their own operands from the text,
// exchange values through stack_, and print through emit. A Failure holding a text stops the run,
// an empty one lets it go on. run moves output_ out, so an object serves for one run.
class Expansion {
 public:
  Expansion(std::string_view text, std::span<const std::int32_t> parameters) : text_(text) {
    for (std::size_t i = 0; i < parameters.size() && i < parameters_.size(); ++i) {
      parameters_[i] = parameters[i];
    }
  }

  Expanded run() {
    while (position_ < text_.size()) {
      char c = text_[position_++];
      if (c != '%') {
        if (auto failure = emit({&c, 1})) return std::unexpected(std::move(*failure));
        continue;
      }
      // An escape cut off by the end of the text expands to nothing.
      if (position_ >= text_.size()) break;
      if (auto failure = escape(text_[position_++])) return std::unexpected(std::move(*failure));
    }
    return std::move(output_);
  }

 private:
  using Failure = std::optional<std::string>;

  Failure escape(char op) {
    switch (op) {
      case '%': return emit("%");
      case 'c': {
        if (stack_.empty()) return "stack is empty";
        // Only the low eight bits are kept: 321 is written as the byte 65, "A".
        const char byte = static_cast<char>(stack_.back());
        stack_.pop_back();
        return emit({&byte, 1});
      }
      // The stack holds numbers only, so the string operators %s and %l cannot succeed; the helper
      // merely chooses which error is reported.
      case 's': return pop_then_fail("non-number on stack with %s");
      case 'l': return pop_then_fail("a non-str was used with %l");
      case 'd':
      case 'o':
      case 'x':
      case 'X': return format(op, FormatFlags{});
      case ':':
      case '#':
      case ' ':
      case '.': return format_pattern(op);
      case 'p': return push_parameter();
      case 'P': return set_variable();
      case 'g': return get_variable();
      case '\'': return character_constant();
      case '{': return integer_constant();
      case 'i':
        // The parameters change in place: a later %p1 or %p2 pushes the raised value, while values
        // already on the stack stay as they were.
        parameters_[0] = wrap(std::int64_t{parameters_[0]} + 1);
        parameters_[1] = wrap(std::int64_t{parameters_[1]} + 1);
        return {};
      case '!': return pop_then([this](std::int32_t v) { stack_.push_back(v == 0 ? 1 : 0); });
      case '~': return pop_then([this](std::int32_t v) { stack_.push_back(~v); });
      case '+':
      case '-':
      case '*':
      case '/':
      case 'm':
      case '&':
      case '|':
      case '^':
      case '=':
      case '>':
      case '<':
      case 'A':
      case 'O': return binary(op);
      case '?':
      // Neither marker does anything when executed; they matter only to skip_branch, which uses
      // them to find where a conditional ends.
      case ';': return {};
      case 't':
        return pop_then([this](std::int32_t v) {
          // A nonzero value needs no action: execution runs on into the "then" part until it meets
          // %e or %;.
          if (v == 0) skip_branch(true);
        });
      // Reaching %e in normal execution means the "then" part has just run, so the rest is
      // skipped. In "%?%p1%tA%eB%;" a first parameter of 1 prints A and jumps past %;, while 0
      // jumps from %t to just after %e and prints B.
      case 'e': skip_branch(false); return {};
      default:
        if (is_digit(op)) return format_pattern(op);
        return "unrecognized format option " + std::string(1, op);
    }
  }

  // Going through unsigned keeps the value modulo 2^32, so 2147483647 + 1 becomes -2147483648.
  static std::int32_t wrap(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }

  template <class Use>
  Failure pop_then(Use use) {
    if (stack_.empty()) return "stack is empty";
    std::int32_t value = stack_.back();
    stack_.pop_back();
    use(value);
    return {};
  }

  Failure pop_then_fail(const char* message) {
    // An empty stack is reported in preference to the type error.
    if (stack_.empty()) return "stack is empty";
    return message;
  }

  Failure binary(char op) {
    if (stack_.size() < 2) return "stack is empty";
    // The top of the stack is the right-hand operand, so "%p1%p2%-" is the first parameter minus
    // the second. Both are widened to 64 bits, where no product or quotient of two 32-bit values
    // overflows: -2147483648 / -1 is 2147483648 here, and wrap brings it back to -2147483648.
    std::int64_t y = stack_.back();
    stack_.pop_back();
    std::int64_t x = stack_.back();
    stack_.pop_back();
    std::int64_t result = 0;
    switch (op) {
      case '+': result = x + y; break;
      case '-': result = x - y; break;
      case '*': result = x * y; break;
      case '/': result = y == 0 ? 0 : x / y; break;
      case 'm': result = y == 0 ? 0 : x % y; break;
      case '&': result = x & y; break;
      case '|': result = x | y; break;
      case '^': result = x ^ y; break;
      case '=': result = x == y; break;
      case '>': result = x > y; break;
      case '<': result = x < y; break;
      case 'A': result = x != 0 && y != 0; break;
      case 'O': result = x != 0 || y != 0; break;
      default: break;
    }
    stack_.push_back(wrap(result));
    return {};
  }

  Failure push_parameter() {
    // A string that ends before the operand is no error, here and in the other operand readers:
    // the unfinished escape has no effect.
    if (position_ >= text_.size()) return {};
    char digit = text_[position_++];
    if (digit < '1' || digit > '9') return "bad param number";
    stack_.push_back(parameters_[static_cast<std::size_t>(digit - '1')]);
    return {};
  }

  // Lowercase and uppercase names reach separate arrays, so %Pa and %PA do not overwrite each
  // other. The pointer leads into this object; nullptr means that the character is not a variable
  // name.
  std::int32_t* variable(char name) {
    if (name >= 'a' && name <= 'z') return &dynamic_[static_cast<std::size_t>(name - 'a')];
    if (name >= 'A' && name <= 'Z') return &static_[static_cast<std::size_t>(name - 'A')];
    return nullptr;
  }

  Failure set_variable() {
    if (position_ >= text_.size()) return {};
    std::int32_t* target = variable(text_[position_++]);
    // The name is checked before the stack, so a bad name is the error reported even when there is
    // nothing to pop.
    if (!target) return "bad variable name in %P";
    return pop_then([target](std::int32_t v) { *target = v; });
  }

  Failure get_variable() {
    if (position_ >= text_.size()) return {};
    std::int32_t* source = variable(text_[position_++]);
    if (!source) return "bad variable name in %g";
    stack_.push_back(*source);
    return {};
  }

  Failure character_constant() {
    if (position_ >= text_.size()) return {};
    // The cast to unsigned keeps bytes from 128 up positive. The value is pushed before the
    // closing quote is looked for, so it stays on the stack if the text ends here.
    stack_.push_back(static_cast<unsigned char>(text_[position_++]));
    if (position_ >= text_.size()) return {};
    if (text_[position_++] != '\'') return "malformed character constant";
    return {};
  }

  Failure integer_constant() {
    std::int64_t value = 0;
    while (position_ < text_.size()) {
      char c = text_[position_++];
      if (c == '}') {
        // "%{}" pushes 0. There is no sign in the syntax, so a negative constant has to be
        // computed, for example by subtraction.
        stack_.push_back(static_cast<std::int32_t>(value));
        return {};
      }
      if (!is_digit(c)) return "bad int constant";
      value = value * 10 + (c - '0');
      // Checking after each digit keeps the next multiplication far inside 64 bits, however many
      // digits follow.
      if (value > INT32_MAX) return "int constant too large";
    }
    return {};
  }

  // %[[:]flags][width[.precision]][doxXs]; `first` is the character after %.
  Failure format_pattern(char first) {
    // The parts only move forward, from flags to width to precision, so a flag after a width digit
    // or a second point is an invalid specifier.
    enum class Part { flags, width, precision } part = Part::flags;
    FormatFlags flags;
    auto add_digit = [](std::size_t& field, char c) {
      // The field is at most 4095 before a digit is added, so it cannot exceed 40959 before the
      // limit is tested.
      field = field * 10 + static_cast<std::size_t>(c - '0');
      return field <= MAX_FORMAT_FIELD;
    };
    char c = first;
    // "%-" and "%+" are arithmetic operators, so these two signs count as flags only in a pattern
    // opened by a colon, as in "%:-5d".
    bool colon_seen = first == ':';
    for (bool at_first = true;; at_first = false) {
      if (!at_first) {
        if (position_ >= text_.size()) return {};
        c = text_[position_++];
      }
      if (at_first && c == ':') continue;
      if (c == 'd' || c == 'o' || c == 'x' || c == 'X' || c == 's') {
        if (c == 's') return pop_then_fail("non-number on stack with %s");
        return format(c, flags);
      }
      // A 0 is a flag only until the width starts: "%05d" sets zero and width 5, while in "%10d"
      // the 1 has already moved on to the width and the 0 is its second digit.
      if (part == Part::flags &&
          (c == '#' || c == ' ' || (colon_seen && (c == '-' || c == '+')) || c == '0')) {
        if (c == '#') flags.alternate = true;
        if (c == ' ') flags.space = true;
        if (c == '-') flags.left = true;
        if (c == '+') flags.sign = true;
        if (c == '0') flags.zero = true;
      } else if (is_digit(c) && part != Part::precision) {
        part = Part::width;
        if (!add_digit(flags.width, c)) return "format width overflow";
      } else if (c == '.' && part != Part::precision) {
        part = Part::precision;
        // A point with no digits after it therefore means precision 0.
        flags.precision = 0;
      } else if (is_digit(c) && part == Part::precision) {
        if (!add_digit(*flags.precision, c)) return "format precision overflow";
      } else {
        return "invalid format specifier";
      }
    }
  }

  Failure format(char conversion, const FormatFlags& flags) {
    if (stack_.empty()) return "stack is empty";
    const std::int32_t value = stack_.back();
    stack_.pop_back();
    // At most MAX_FORMAT_FIELD plus a sign or prefix: bounded before emit.
    return emit(format_number(value, conversion, flags));
  }

  Failure emit(std::string_view bytes) {
    // output_ never exceeds the limit, so the subtraction cannot wrap. A piece that does not fit
    // is refused whole, and the error replaces what was expanded so far.
    if (bytes.size() > MAX_EXPANSION_BYTES - output_.size()) {
      return "expansion longer than " + std::to_string(MAX_EXPANSION_BYTES) + " bytes";
    }
    output_ += bytes;
    return {};
  }

  // After a false %t (`to_else`): resume after the matching %e or %;. After
  // %e: resume after the matching %;. Nested conditionals are stepped over.
  void skip_branch(bool to_else) {
    // Counts the conditionals opened since the skip began; only a %e or %; met at depth 0 belongs
    // to the one being skipped.
    std::size_t depth = 0;
    while (position_ < text_.size()) {
      if (text_[position_++] != '%' || position_ >= text_.size()) continue;
      // Taking the character after % together with it keeps "%%e" from being read as an %e.
      char op = text_[position_++];
      if (op == '?') {
        ++depth;
      } else if (op == ';') {
        if (depth == 0) return;
        --depth;
      } else if (op == 'e' && to_else && depth == 0) {
        return;
      }
    }
  }

  std::string_view text_;
  std::size_t position_ = 0;
  std::array<std::int32_t, 9> parameters_{};
  std::array<std::int32_t, 26> dynamic_{};
  std::array<std::int32_t, 26> static_{};
  std::vector<std::int32_t> stack_;
  std::string output_;
};

}  // namespace

Expanded expand_capability(std::string_view text, std::span<const std::int32_t> parameters) {
  return Expansion(text, parameters).run();
}

}  // namespace runner
