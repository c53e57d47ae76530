// Captured output through cdata_wrap, and any text through the attribute
// escape, must leave a one-line, well-formed XML element.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <libxml/parser.h>

#include "runner/report/xml_writer.hpp"

namespace {

// Drops libxml2's generic error messages, which by default go to stderr.
void quiet(void*, const char*, ...) {}

// Any document libxml2 returns counts as well-formed: without XML_PARSE_RECOVER, a broken one
// gives null. The tree is freed at once, as only its existence matters.
bool well_formed(const std::string& document) {
  xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), "fuzz.xml", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return false;
  xmlFreeDoc(doc);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool initialised = [] {
    xmlSetGenericErrorFunc(nullptr, quiet);
    return true;
  }();
  (void)initialised;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string wrapped = runner::cdata_wrap(bytes);
  // A line feed is legal inside an element, so the parse below would not catch one.
  if (wrapped.find('\n') != std::string::npos) std::abort();
  // CDATA cannot stand at the top level of a document, hence the element around it.
  if (!well_formed("<system-out>" + wrapped + "</system-out>")) std::abort();

  const std::string attribute = runner::xml_attribute_escape(bytes);
  // A raw line feed in an attribute value also parses, so it too needs its own check.
  if (attribute.find('\n') != std::string::npos) std::abort();
  if (!well_formed("<testcase name=\"" + attribute + "\"/>")) std::abort();
  return 0;
}
