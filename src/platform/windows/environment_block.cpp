/*
 * Builds the UTF-16 environment block for a child process from UTF-8 pairs. Each name and value is
 * checked, later duplicates replace earlier ones, and the entries are sorted. The block is sized
 * exactly before each value is converted straight into it, and the destructor zeroes the whole
 * block.
 */
#include "platform/windows/environment_block.hpp"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/windows/wide_text.hpp"

namespace brisko::platform::windows {
namespace {

// CompareStringOrdinal returns CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN; subtracting
// CSTR_EQUAL yields negative, zero or positive, ignoring case.
int compare_names(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) -
         CSTR_EQUAL;
}

// The UTF-16 length of `utf8`, none when it is not valid UTF-8: measured without converting, so
// that checking a secret makes no copy of it.
std::optional<std::size_t> wide_length(std::string_view utf8) {
  if (utf8.empty()) return 0;
  // MultiByteToWideChar takes an int length, so longer input is refused.
  if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  const int needed = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
  if (needed <= 0) return std::nullopt;
  return static_cast<std::size_t>(needed);
}

}  // namespace

Result<EnvironmentBlock, std::string> EnvironmentBlock::build(
    const std::vector<ChildEnvVar>& environment) {
  struct Entry {
    std::wstring name;
    // This indexes into `environment`, so a value is read only when it is written into the block.
    std::size_t index;
    std::size_t value_length;
  };
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < environment.size(); ++i) {
    const ChildEnvVar& var = environment[i];
    std::optional<std::wstring> name = to_wide(var.name);
    const std::string_view value = var.value.view();
    const std::optional<std::size_t> value_length = wide_length(value);
    if (!name || name->empty() ||
        var.name.find_first_of(std::string_view("=\0", 2)) != std::string::npos ||
        value.find('\0') != std::string_view::npos || !value_length) {
      return Failure{"an environment variable cannot be passed: " + var.name};
    }
    // Ignoring case, an earlier entry with the same name is dropped, so the last one wins:
    // "Path=a" then "PATH=b" leaves only PATH=b.
    std::erase_if(entries, [&](const Entry& e) { return compare_names(e.name, *name) == 0; });
    entries.push_back(Entry{std::move(*name), i, *value_length});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return compare_names(a.name, b.name) < 0;
  });

  // Each entry takes its name, '=', its value and a NUL; one more NUL ends the block, and an empty
  // block needs two. For A=1 and bc= that is 4 + 4 + 1 = 9 units.
  std::size_t size = entries.empty() ? 2 : 1;
  for (const Entry& entry : entries) size += entry.name.size() + 1 + entry.value_length + 1;
  auto text = std::make_unique<wchar_t[]>(size);  // zeroed: every NUL is in place already
  wchar_t* at = text.get();
  for (const Entry& entry : entries) {
    at = std::copy(entry.name.begin(), entry.name.end(), at);
    *at++ = L'=';
    const std::string_view value = environment[entry.index].value.view();
    if (!value.empty()) {
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, value.data(),
                            static_cast<int>(value.size()), at,
                            static_cast<int>(entry.value_length));
    }
    // This skips past the value's NUL, which the zeroed allocation already holds.
    at += entry.value_length + 1;
  }
  return EnvironmentBlock(std::move(text), size);
}

EnvironmentBlock::EnvironmentBlock(std::unique_ptr<wchar_t[]> text, std::size_t size) noexcept
    : text_(std::move(text)), size_(size) {}

EnvironmentBlock::~EnvironmentBlock() {
  if (text_) ::SecureZeroMemory(text_.get(), size_ * sizeof(wchar_t));
}

}  // namespace brisko::platform::windows
