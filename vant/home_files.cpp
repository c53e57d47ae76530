/*
 * Formats temporary file names such as ".brain.ready.42.tmp" and the one-line JSON breadcrumb,
 * without touching the home itself.
 */
#include "vant/home_dir.hpp"

namespace vant {

std::string temp_file_name(std::string_view final_name, Pid owner) {
  return "." + std::string(final_name) + "." + std::to_string(owner) + ".tmp";
}

std::string breadcrumb_json(Pid pid, unsigned generation) {
  return "{\"pid\": " + std::to_string(pid) + ", \"generation\": " + std::to_string(generation) + "}\n";
}

}  // namespace vant
