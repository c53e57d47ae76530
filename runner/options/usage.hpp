// The usage text of -h/--help: header, one entry per visible option row with
// its help re-flowed to 54 columns, then the closing text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace runner {

// Writes the usage text to standard output in one write.
void print_usage(std::string_view program_name);

// The whole usage text as print_usage writes it.
std::string usage_text(std::string_view program_name);

// Help lay-out: trims the text, keeps its line breaks, collapses whitespace
// and fills lines of at most `width` bytes greedily (an over-long word gets a
// line of its own). Lines without words disappear.
std::vector<std::string> wrap_help(std::string_view help, std::size_t width);

}  // namespace runner
