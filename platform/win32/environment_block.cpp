/*
 * Builds a child's environment block: the parent's block is split into names and whole entries,
 * the overrides are applied, and the result is sorted and joined. All overrides are checked before
 * the parent's variables are read, so a bad one fails early. Replacing and sorting share one
 * comparison, so they agree on which names are equal.
 */
#include "platform/win32/environment_block.hpp"
#include "platform/win32/wide.hpp"

#include "platform/win32/windows.hpp"

#include <algorithm>

namespace platform::win32 {
namespace {

struct Variable {
  std::wstring name;
  std::wstring entry;  // NAME=VALUE
};

// The name of an entry; the hidden per-drive entries ("=C:=C:\dir") have a
// name that starts with its '='.
std::wstring_view name_of(std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); }

// Ordinal, so the user's locale plays no part. The result is one of the CSTR_ constants, not a
// number to compare with zero.
int compare_names(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                TRUE);
}

bool same_name(std::wstring_view a, std::wstring_view b) { return compare_names(a, b) == CSTR_EQUAL; }

std::vector<Variable> parent_environment() {
  std::vector<Variable> variables;
  wchar_t* const block = ::GetEnvironmentStringsW();
  if (block == nullptr) return variables;
  for (const wchar_t* entry = block; *entry != L'\0';) {
    const std::wstring_view text(entry);
    variables.push_back(Variable{std::wstring(name_of(text)), std::wstring(text)});
    // Steps over the entry and its NUL; an empty entry marks the end of the block.
    entry += text.size() + 1;
  }
  ::FreeEnvironmentStringsW(block);
  return variables;
}

}  // namespace

Result<std::wstring> environment_block(const std::vector<std::pair<std::string, std::string>>& overrides) {
  for (const auto& [name, value] : overrides) {
    // The explicit length keeps the NUL in the set of refused characters; without it the string
    // would end at "=".
    if (name.empty() || name.find_first_of(std::string("=\0", 2)) != std::string::npos ||
        value.find('\0') != std::string::npos) {
      return std::unexpected(
          Error(ErrorKind::invalid_input, "invalid environment variable name or value: " + name));
    }
  }
  std::vector<Variable> variables = parent_environment();
  for (const auto& [name, value] : overrides) {
    std::wstring wide_name = wide(name);
    // This also removes an earlier override of the same name, so with "Path" and then "PATH" the
    // second one stays.
    std::erase_if(variables, [&](const Variable& v) { return same_name(v.name, wide_name); });
    std::wstring entry = wide_name + L"=" + wide(value);
    variables.push_back(Variable{std::move(wide_name), std::move(entry)});
  }
  std::stable_sort(variables.begin(), variables.end(), [](const Variable& a, const Variable& b) {
    return compare_names(a.name, b.name) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& variable : variables) {
    block += variable.entry;
    block.push_back(L'\0');
  }
  // An empty block still needs its two NULs.
  if (variables.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

}  // namespace platform::win32
