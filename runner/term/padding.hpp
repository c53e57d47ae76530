// Padding in terminfo strings: "$<5>", "$<20*>", "$<2/>", "$<1.5*/>" ask the
// output routine for a delay, and are never bytes for the terminal. The
// runner needs no delays, so it drops them as an output routine does when no
// padding is called for.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// `text` without its padding delays: "$<", a delay in milliseconds
// (digits, with at most one "." among them and at least one digit), any of
// the suffixes "*" and "/", and ">". Anything else, "$" included, is kept.
std::string remove_padding(std::string_view text);

}  // namespace runner
