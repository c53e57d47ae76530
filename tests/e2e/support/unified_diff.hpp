// A line-based unified diff of two texts, for failure messages that show
// where a long output differs instead of printing both in full.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

namespace diff_detail {

// The lines of a text, each with its '\n' when it has one.
inline std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

struct Edit {
  char kind;  // ' ' kept, '-' only in the first text, '+' only in the second
  std::string_view line;
};

// A shortest edit script: the common prefix and suffix as they are, the
// middle through a longest common subsequence.
inline std::vector<Edit> edit_script(const std::vector<std::string_view>& from,
                                     const std::vector<std::string_view>& to) {
  std::size_t prefix = 0;
  while (prefix < from.size() && prefix < to.size() && from[prefix] == to[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < from.size() - prefix && suffix < to.size() - prefix &&
         from[from.size() - 1 - suffix] == to[to.size() - 1 - suffix]) {
    ++suffix;
  }
  const std::size_t rows = from.size() - prefix - suffix;
  const std::size_t cols = to.size() - prefix - suffix;
  // common[i][j]: length of the longest common subsequence of the middles
  // from line i of `from` and line j of `to` on.
  std::vector<std::size_t> common((rows + 1) * (cols + 1), 0);
  const auto at = [cols](std::size_t i, std::size_t j) { return i * (cols + 1) + j; };
  for (std::size_t i = rows; i-- > 0;) {
    for (std::size_t j = cols; j-- > 0;) {
      common[at(i, j)] = from[prefix + i] == to[prefix + j]
                             ? common[at(i + 1, j + 1)] + 1
                             : std::max(common[at(i + 1, j)], common[at(i, j + 1)]);
    }
  }
  std::vector<Edit> edits;
  for (std::size_t k = 0; k < prefix; ++k) edits.push_back({' ', from[k]});
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < rows || j < cols) {
    if (i < rows && j < cols && from[prefix + i] == to[prefix + j]) {
      edits.push_back({' ', from[prefix + i]});
      ++i;
      ++j;
    } else if (j == cols || (i < rows && common[at(i + 1, j)] >= common[at(i, j + 1)])) {
      edits.push_back({'-', from[prefix + i]});
      ++i;
    } else {
      edits.push_back({'+', to[prefix + j]});
      ++j;
    }
  }
  for (std::size_t k = from.size() - suffix; k < from.size(); ++k) edits.push_back({' ', from[k]});
  return edits;
}

// "start,count" of a hunk side; a one-line side is just "start", an empty
// one names the line before it.
inline std::string range(std::size_t first, std::size_t count) {
  const std::size_t start = count == 0 ? first : first + 1;
  return count == 1 ? std::to_string(start) : std::to_string(start) + "," + std::to_string(count);
}

}  // namespace diff_detail

// The differences from `from` to `to` as a unified diff ("--- from_name",
// "+++ to_name", hunks with `context` lines around each change); empty when
// the texts are equal. A last line without '\n' is marked as such.
inline std::string unified_diff(std::string_view from, std::string_view to, std::string_view from_name,
                                std::string_view to_name, std::size_t context = 3) {
  using diff_detail::Edit;
  const auto edits = diff_detail::edit_script(diff_detail::split_lines(from), diff_detail::split_lines(to));
  std::vector<std::size_t> changes;
  for (std::size_t k = 0; k < edits.size(); ++k) {
    if (edits[k].kind != ' ') changes.push_back(k);
  }
  if (changes.empty()) return {};

  std::string out = "--- " + std::string(from_name) + "\n+++ " + std::string(to_name) + "\n";
  std::size_t next = 0;
  while (next < changes.size()) {
    // A hunk takes every change whose context touches the previous one's.
    std::size_t last = next;
    while (last + 1 < changes.size() && changes[last + 1] - changes[last] <= 2 * context + 1) ++last;
    const std::size_t begin = changes[next] > context ? changes[next] - context : 0;
    const std::size_t end = std::min(edits.size(), changes[last] + context + 1);
    std::size_t from_first = 0;
    std::size_t to_first = 0;
    for (std::size_t k = 0; k < begin; ++k) {
      if (edits[k].kind != '+') ++from_first;
      if (edits[k].kind != '-') ++to_first;
    }
    std::size_t from_count = 0;
    std::size_t to_count = 0;
    for (std::size_t k = begin; k < end; ++k) {
      if (edits[k].kind != '+') ++from_count;
      if (edits[k].kind != '-') ++to_count;
    }
    out += "@@ -" + diff_detail::range(from_first, from_count) + " +" +
           diff_detail::range(to_first, to_count) + " @@\n";
    for (std::size_t k = begin; k < end; ++k) {
      const Edit& edit = edits[k];
      out += edit.kind;
      out += edit.line;
      if (!edit.line.ends_with('\n')) out += "\n\\ No newline at end of file\n";
    }
    next = last + 1;
  }
  return out;
}

}  // namespace e2e
