// What a caught exception means as a panic payload. runner::Panic, a thrown
// std::string or string literal, and any std::exception (through what())
// carry text; anything else is known only by the name of its type.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace runner {

struct PayloadDescription {
  std::optional<std::string> text;
  std::string type_name;  // demangled, e.g. "std::runtime_error"

  friend bool operator==(const PayloadDescription&, const PayloadDescription&) = default;
};

// A null pointer describes as no text and the type name "<none>".
PayloadDescription describe_payload(std::exception_ptr payload);

// The message of the report written for an exception that did not come
// through panic(): its text, else a sentence naming its type.
std::string payload_report_text(const PayloadDescription& payload);
std::string payload_report_text(std::exception_ptr payload);

}  // namespace runner
