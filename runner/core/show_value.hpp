// How a value appears in a failure report of the typed checks: text quoted
// and escaped, characters quoted, numbers in their shortest exact form,
// everything else through a runner::Printer<T> specialisation or its
// operator<<.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace runner {

// Specialise for a type to choose how the checks show it; a specialisation
// takes precedence over the type's operator<<:
//
//   template <>
//   struct runner::Printer<Point> {
//     static void print(std::ostream& out, const Point& p) { out << '(' << p.x << ", " << p.y << ')'; }
//   };
//
// The primary template has no print and stands for "not specialised".
template <class T>
struct Printer {};

namespace detail {

template <class T>
inline constexpr bool dependent_false = false;

template <class T>
concept HasPrinter = requires(std::ostream& out, const T& value) {
  Printer<T>::print(out, value);
};

template <class T>
concept Streamable = requires(std::ostream& out, const T& value) {
  out << value;
};

template <class T>
concept CharPointer = std::is_same_v < std::remove_cv_t<T>,
char* > || std::is_same_v<std::remove_cv_t<T>, const char*>;

// Text the checks compare by content and show quoted: strings, string
// views, character arrays and pointers to characters.
template <class T>
concept TextLike = !HasPrinter<T> && (CharPointer<T> || (!std::is_pointer_v<std::remove_cv_t<T>> &&
                                                         std::is_convertible_v<const T&, std::string_view>));

// A null character pointer has no text.
template <TextLike T>
std::optional<std::string_view> text_of(const T& value) {
  if constexpr (CharPointer<T>) {
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
  } else {
    return std::string_view(value);
  }
}

template <class T>
concept PlainChar = std::is_same_v < std::remove_cv_t<T>,
char > ;

template <class T>
concept Integer = std::integral<T> && !std::is_same_v<std::remove_cv_t<T>, bool> && !PlainChar<T>;

// The shortest decimal that reads back as the same value ("nan", "inf" and
// "-inf" for the non-finite ones).
// Character types other than char show as their code unit's number.
template <class T>
std::string number_text(T value) {
  char digits[64];
  char* end = digits;
  if constexpr (std::floating_point<T>) {
    end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  } else if constexpr (std::is_signed_v<T>) {
    end = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(value)).ptr;
  } else {
    end = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned long long>(value)).ptr;
  }
  return std::string(digits, end);
}

}  // namespace detail

// Text in double quotes; quotes and backslashes escaped, \n \r \t \0 as
// such, other code points that would not show as themselves as \u{hex}, and
// bytes that are not part of valid UTF-8 as \xHH.
std::string quoted_text(std::string_view bytes);

// A character in single quotes, escaped like quoted_text (a byte above 0x7F
// is never UTF-8 on its own, so it shows as \xHH).
std::string quoted_char(char c);

// Whether the checks can show a value of type T.
template <class T>
concept Showable = detail::HasPrinter<T> || detail::TextLike<T> || std::is_same_v < std::remove_cv_t<T>,
bool > || detail::PlainChar<T> || detail::Integer<T> || std::floating_point<T> || std::is_null_pointer_v<T> ||
    detail::Streamable<T>;

// The value as a failure report shows it.
template <class T>
std::string show_value(const T& value) {
  if constexpr (detail::HasPrinter<T>) {
    std::ostringstream out;
    Printer<T>::print(out, value);
    return std::move(out).str();
  } else if constexpr (detail::TextLike<T>) {
    const auto text = detail::text_of(value);
    return text ? quoted_text(*text) : std::string("nullptr");
  } else if constexpr (std::is_same_v<std::remove_cv_t<T>, bool>) {
    return value ? "true" : "false";
  } else if constexpr (detail::PlainChar<T>) {
    return quoted_char(value);
  } else if constexpr (detail::Integer<T> || std::floating_point<T>) {
    return detail::number_text(value);
  } else if constexpr (std::is_null_pointer_v<T>) {
    return "nullptr";
  } else if constexpr (detail::Streamable<T>) {
    std::ostringstream out;
    out << value;
    return std::move(out).str();
  } else {
    static_assert(detail::dependent_false<T>,
                  "runner checks: a value of this type cannot be shown in a failure report; give the type an "
                  "operator<<(std::ostream&, const T&) or specialise runner::Printer<T>");
    return {};
  }
}

}  // namespace runner
