// The help re-flow: no line longer than the width unless it is one word, no
// empty line, and the words come out unchanged and in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "runner/options/usage.hpp"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (is_space(c)) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t width = 1 + data[0] % 80;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto lines = runner::wrap_help(text, width);
  std::vector<std::string> out_words;
  for (const auto& line : lines) {
    const auto words = words_of(line);
    if (words.empty()) std::abort();
    if (line.size() > width && words.size() != 1) std::abort();
    out_words.insert(out_words.end(), words.begin(), words.end());
  }
  if (out_words != words_of(text)) std::abort();
  return 0;
}
