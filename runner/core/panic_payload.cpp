/*
 * Turns a caught exception of any type into a type name and, where it has one, a text for reports.
 */
#include "runner/core/panic_payload.hpp"

#include <cxxabi.h>

#include <string>
#include <typeinfo>

#include "runner/core/demangle.hpp"
#include "runner/core/panic.hpp"

namespace runner {
namespace {

// The exact type of the exception being handled; valid inside a catch block.
std::string current_exception_type_name() {
  // Gives the dynamic type: a std::out_of_range caught as std::exception is still named
  // std::out_of_range.
  const std::type_info* type = abi::__cxa_current_exception_type();
  return type != nullptr ? demangle(type->name()) : std::string("<unknown>");
}

}  // namespace

PayloadDescription describe_payload(std::exception_ptr payload) {
  if (!payload) return {std::nullopt, "<none>"};
  try {
    // An exception_ptr cannot be inspected directly, so it is rethrown and sorted by the handlers.
    // Panic must come before std::exception, its base, which would otherwise take it.
    std::rethrow_exception(payload);
  } catch (const Panic& panic) {
    return {panic.message(), "runner::Panic"};
  } catch (const std::string& text) {
    return {text, "std::string"};
  } catch (const char* text) {
    // Building a std::string from a null pointer is undefined, so null becomes an empty text.
    return {text != nullptr ? std::string(text) : std::string(), "const char*"};
  } catch (const std::exception& error) {
    return {std::string(error.what()), current_exception_type_name()};
  } catch (...) {
    return {std::nullopt, current_exception_type_name()};
  }
}

std::string payload_report_text(const PayloadDescription& payload) {
  if (payload.text) return *payload.text;
  return "non-text panic payload of type `" + payload.type_name + "`";
}

std::string payload_report_text(std::exception_ptr payload) {
  return payload_report_text(describe_payload(std::move(payload)));
}

}  // namespace runner
