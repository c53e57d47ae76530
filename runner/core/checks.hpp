// The typed checks: comparisons of two values, closeness of two
// floating-point values and the exception a callable throws. A check that
// does not hold panics at the caller's location with a report that shows both
// values, one per line:
//
//   assertion `left == right` failed: <text>
//     left: 3
//    right: 4
//
// (": <text>" only when a text is given). Values are shown by show_value
// (runner/core/show_value.hpp): text quoted and escaped, numbers exactly,
// other types through runner::Printer<T> or operator<<.
#pragma once

#include <concepts>
#include <exception>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "runner/core/show_value.hpp"

namespace runner {

namespace detail {

enum class Relation { eq, ne, lt, le, gt, ge };

// The relation as the report's assertion line writes it, e.g. "left < right".
std::string_view relation_text(Relation relation) noexcept;

// Panics with the two-value report.
[[noreturn]] void fail_relation(std::string_view relation, std::string_view text, const std::string& left,
                                const std::string& right, std::source_location location);

// Integers that std::cmp_equal and its siblings accept: not bool, not a
// character type.
template <class T>
concept CmpInteger =
    std::integral<T> && !std::is_same_v<std::remove_cv_t<T>, bool> &&
    !std::is_same_v<std::remove_cv_t<T>, char> && !std::is_same_v<std::remove_cv_t<T>, wchar_t> &&
    !std::is_same_v<std::remove_cv_t<T>, char8_t> && !std::is_same_v<std::remove_cv_t<T>, char16_t> &&
    !std::is_same_v<std::remove_cv_t<T>, char32_t>;

// Two integral types whose signedness differs, at least one of them not a
// plain integer (bool or a character type): the built-in comparison would
// convert one side silently, and std::cmp_* does not take them.
template <class L, class R>
concept MixedSignednessOutsideCmp = std::integral<L> && std::integral<R> &&
    !(CmpInteger<L> && CmpInteger<R>)&&(std::is_signed_v<L> != std::is_signed_v<R>);

// Whether `left <relation> right` is an expression that gives a bool.
template <Relation relation, class L, class R>
constexpr bool comparable() {
  if constexpr (relation == Relation::eq) {
    return requires(const L& left, const R& right) {
      { left == right } -> std::convertible_to<bool>;
    };
  } else if constexpr (relation == Relation::ne) {
    return requires(const L& left, const R& right) {
      { left != right } -> std::convertible_to<bool>;
    };
  } else if constexpr (relation == Relation::lt) {
    return requires(const L& left, const R& right) {
      { left < right } -> std::convertible_to<bool>;
    };
  } else if constexpr (relation == Relation::le) {
    return requires(const L& left, const R& right) {
      { left <= right } -> std::convertible_to<bool>;
    };
  } else if constexpr (relation == Relation::gt) {
    return requires(const L& left, const R& right) {
      { left > right } -> std::convertible_to<bool>;
    };
  } else {
    return requires(const L& left, const R& right) {
      { left >= right } -> std::convertible_to<bool>;
    };
  }
}

template <Relation relation, class L, class R>
bool compare(const L& left, const R& right) {
  if constexpr (TextLike<L> && TextLike<R>) {
    // By content; a null character pointer orders before every text.
    return compare<relation>(text_of(left), text_of(right));
  } else if constexpr (CmpInteger<L> && CmpInteger<R>) {
    if constexpr (relation == Relation::eq) return std::cmp_equal(left, right);
    if constexpr (relation == Relation::ne) return std::cmp_not_equal(left, right);
    if constexpr (relation == Relation::lt) return std::cmp_less(left, right);
    if constexpr (relation == Relation::le) return std::cmp_less_equal(left, right);
    if constexpr (relation == Relation::gt) return std::cmp_greater(left, right);
    if constexpr (relation == Relation::ge) return std::cmp_greater_equal(left, right);
  } else {
    if constexpr (relation == Relation::eq) return static_cast<bool>(left == right);
    if constexpr (relation == Relation::ne) return static_cast<bool>(left != right);
    if constexpr (relation == Relation::lt) return static_cast<bool>(left < right);
    if constexpr (relation == Relation::le) return static_cast<bool>(left <= right);
    if constexpr (relation == Relation::gt) return static_cast<bool>(left > right);
    if constexpr (relation == Relation::ge) return static_cast<bool>(left >= right);
  }
}

template <Relation relation, class L, class R>
void check_relation(const L& left, const R& right, std::string_view text, std::source_location location) {
  if constexpr (!Showable<L> || !Showable<R>) {
    static_assert(dependent_false<L>,
                  "runner checks: a value of this type cannot be shown in a failure report; give the type an "
                  "operator<<(std::ostream&, const T&) or specialise runner::Printer<T>");
  } else if constexpr (MixedSignednessOutsideCmp<L, R>) {
    static_assert(dependent_false<L>,
                  "runner checks: these integral types differ in signedness and the comparison would convert "
                  "one of them; convert one side explicitly");
  } else if constexpr (!(TextLike<L> && TextLike<R>)&&!(CmpInteger<L> &&
                                                        CmpInteger<R>)&&!comparable<relation, L, R>()) {
    static_assert(dependent_false<L>, "runner checks: the two values cannot be compared with this operator");
  } else {
    if (compare<relation>(left, right)) return;
    fail_relation(relation_text(relation), text, show_value(left), show_value(right), location);
  }
}

// How far apart two numbers are, for assert_near.
enum class Closeness { near, apart, bad_tolerance };
Closeness closeness(long double left, long double right, long double tolerance) noexcept;

[[noreturn]] void fail_near(Closeness closeness, std::string_view text, const std::string& left,
                            const std::string& right, const std::string& tolerance,
                            std::source_location location);

// Panics with the report of assert_throws; `thrown` is null when the
// callable returned.
[[noreturn]] void fail_throws(const std::type_info& expected, std::exception_ptr thrown,
                              std::string_view text, std::source_location location);

template <class T>
concept NearOperand = std::is_arithmetic_v<T> && !std::is_same_v<std::remove_cv_t<T>, bool>;

}  // namespace detail

// left == right. Text compares by content (strings, string views, character
// arrays and pointers); integers of mixed signedness compare by value (-1 is
// less than 1u); a bool or character type against an integer of the other
// signedness does not compile. An empty `text` adds nothing to the report.
template <class L, class R>
void assert_eq(const L& left, const R& right, std::string_view text = {},
               std::source_location location = std::source_location::current()) {
  detail::check_relation<detail::Relation::eq>(left, right, text, location);
}

// left != right.
template <class L, class R>
void assert_ne(const L& left, const R& right, std::string_view text = {},
               std::source_location location = std::source_location::current()) {
  detail::check_relation<detail::Relation::ne>(left, right, text, location);
}

// left < right.
template <class L, class R>
void assert_lt(const L& left, const R& right, std::string_view text = {},
               std::source_location location = std::source_location::current()) {
  detail::check_relation<detail::Relation::lt>(left, right, text, location);
}

// left <= right.
template <class L, class R>
void assert_le(const L& left, const R& right, std::string_view text = {},
               std::source_location location = std::source_location::current()) {
  detail::check_relation<detail::Relation::le>(left, right, text, location);
}

// left > right.
template <class L, class R>
void assert_gt(const L& left, const R& right, std::string_view text = {},
               std::source_location location = std::source_location::current()) {
  detail::check_relation<detail::Relation::gt>(left, right, text, location);
}

// left >= right.
template <class L, class R>
void assert_ge(const L& left, const R& right, std::string_view text = {},
               std::source_location location = std::source_location::current()) {
  detail::check_relation<detail::Relation::ge>(left, right, text, location);
}

// |left - right| <= tolerance, for floating-point values (at least one of
// left and right is floating point). NaN is near nothing, not even NaN; an
// infinity is near only the same infinity. A tolerance that is negative or
// NaN is a mistake of the caller and panics as such.
template <class L, class R, class T>
void assert_near(L left, R right, T tolerance, std::string_view text = {},
                 std::source_location location = std::source_location::current()) {
  if constexpr (!detail::NearOperand<L> || !detail::NearOperand<R> || !detail::NearOperand<T> ||
                !(std::floating_point<L> || std::floating_point<R>)) {
    static_assert(detail::dependent_false<L>,
                  "runner::assert_near compares floating-point numbers (an integer tolerance is fine); "
                  "use runner::assert_eq for integers");
  } else {
    const detail::Closeness result = detail::closeness(
        static_cast<long double>(left), static_cast<long double>(right), static_cast<long double>(tolerance));
    if (result == detail::Closeness::near) return;
    detail::fail_near(result, text, show_value(left), show_value(right), show_value(tolerance), location);
  }
}

// Calls `callable`, which must throw an exception of type E (or of a type
// derived from it). Panics if it returns, or throws anything else, naming
// what it threw. A panic inside the callable has already written its own
// report when assert_throws<runner::Panic> catches it.
template <class E, class F>
void assert_throws(F&& callable, std::string_view text = {},
                   std::source_location location = std::source_location::current()) {
  static_assert(!std::is_reference_v<E>,
                "runner::assert_throws<E>: name the exception type without a reference");
  static_assert(std::is_invocable_v<F&>, "runner::assert_throws: the callable must take no arguments");
  try {
    std::invoke(callable);
  } catch (const E&) {
    return;
  } catch (...) {
    detail::fail_throws(typeid(E), std::current_exception(), text, location);
  }
  detail::fail_throws(typeid(E), nullptr, text, location);
}

}  // namespace runner
