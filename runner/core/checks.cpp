/*
 * Builds the failure reports behind the typed checks. The templates in the header compare the
 * values and render them to strings, then hand over to one of the non-template fail functions,
 * which assembles the message and leaves through panic at the caller's location.
 */
#include "runner/core/checks.hpp"

#include <cmath>

#include "runner/core/demangle.hpp"
#include "runner/core/panic.hpp"
#include "runner/core/panic_payload.hpp"

namespace runner::detail {
namespace {

// "assertion `<relation>` failed", then ": <text>" when there is a text.
std::string assertion_line(std::string_view relation, std::string_view text) {
  std::string line = "assertion `" + std::string(relation) + "` failed";
  if (!text.empty()) line += ": " + std::string(text);
  return line;
}

}  // namespace

// With no default case, compilers can warn when a new Relation lacks its text; the final return
// serves only values outside the enumerators.
std::string_view relation_text(Relation relation) noexcept {
  switch (relation) {
    case Relation::eq: return "left == right";
    case Relation::ne: return "left != right";
    case Relation::lt: return "left < right";
    case Relation::le: return "left <= right";
    case Relation::gt: return "left > right";
    case Relation::ge: return "left >= right";
  }
  return "left ? right";
}

void fail_relation(std::string_view relation, std::string_view text, const std::string& left,
                   const std::string& right, std::source_location location) {
  // The extra space before "right" lines its colon up with the one after "left".
  panic(assertion_line(relation, text) + "\n  left: " + left + "\n right: " + right, location);
}

Closeness closeness(long double left, long double right, long double tolerance) noexcept {
  // Tested before the operands, so a bad tolerance is reported even when left or right is NaN. NaN
  // needs its own test because NaN < 0 is false.
  if (std::isnan(tolerance) || tolerance < 0) return Closeness::bad_tolerance;
  if (std::isnan(left) || std::isnan(right)) return Closeness::apart;
  // The difference of two infinities is NaN or infinite, never a distance.
  if (std::isinf(left) || std::isinf(right)) return left == right ? Closeness::near : Closeness::apart;
  // Both operands are finite here, and the bound is inclusive: 1.0 and 1.5 with tolerance 0.5 are
  // near.
  return std::fabs(left - right) <= tolerance ? Closeness::near : Closeness::apart;
}

void fail_near(Closeness closeness, std::string_view text, const std::string& left, const std::string& right,
               const std::string& tolerance, std::source_location location) {
  if (closeness == Closeness::bad_tolerance) {
    panic("runner::assert_near: the tolerance must be a number, zero or more; got " + tolerance, location);
  }
  panic(assertion_line("|left - right| <= " + tolerance, text) + "\n  left: " + left + "\n right: " + right,
        location);
}

void fail_throws(const std::type_info& expected, std::exception_ptr thrown, std::string_view text,
                 std::source_location location) {
  std::string message = assertion_line("throws " + demangle(expected.name()), text) + "\n  threw: ";
  if (!thrown) {
    message += "nothing";
  } else {
    // An empty text still counts as present, so it is shown quoted; only a payload without text
    // stops after the type name.
    const PayloadDescription payload = describe_payload(std::move(thrown));
    message += payload.type_name;
    if (payload.text) message += " with " + quoted_text(*payload.text);
  }
  panic(message, location);
}

}  // namespace runner::detail
