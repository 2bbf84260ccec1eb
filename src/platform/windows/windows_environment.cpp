#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/secret_string.hpp"
#include "platform/environment.hpp"
#include "platform/windows/wide_text.hpp"

namespace brisko::platform {

EnvVar read_env(const std::string& name) {
  const std::optional<std::wstring> wide_name = windows::to_wide(name);
  if (!wide_name || wide_name->empty()) return EnvVar{std::nullopt, true};
  std::vector<wchar_t> buffer(256);
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name->c_str(), buffer.data(),
                                                   static_cast<DWORD>(buffer.size()));
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      return EnvVar{std::nullopt, true};
    }
    if (length < buffer.size()) {
      bool valid = true;
      std::string value = windows::to_utf8(std::wstring_view(buffer.data(), length), &valid);
      secure_zero(buffer.data(), buffer.size() * sizeof(wchar_t));
      return EnvVar{std::move(value), valid};
    }
    secure_zero(buffer.data(), buffer.size() * sizeof(wchar_t));
    buffer.assign(length, L'\0');  // the size asked for, terminator included
  }
}

std::vector<std::pair<std::string, SecretString>> inherited_environment() {
  std::vector<std::pair<std::string, SecretString>> vars;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return vars;
  for (const wchar_t* entry = block; *entry != L'\0';) {
    const std::wstring_view text(entry);
    entry += text.size() + 1;
    // "=C:=C:\folder" entries (each drive's current folder) have no name a child could read.
    const std::size_t eq = text.find(L'=');
    if (eq == std::wstring_view::npos || eq == 0) continue;
    // The value goes into secret text at once, and its plain UTF-8 form is wiped: some values
    // (BW_PASSWORD, BW_SESSION) are secrets.
    std::string name = windows::to_utf8(text.substr(0, eq));
    if (is_withheld_from_children(name)) continue;
    std::string value = windows::to_utf8(text.substr(eq + 1));
    vars.emplace_back(std::move(name), SecretString(value));
    wipe_string(value);
  }
  ::FreeEnvironmentStringsW(block);
  return vars;
}

void drop_bw_secret_variables() {
  std::vector<std::wstring> names;
  if (wchar_t* block = ::GetEnvironmentStringsW(); block != nullptr) {
    for (const wchar_t* entry = block; *entry != L'\0';) {
      const std::wstring_view text(entry);
      entry += text.size() + 1;
      const std::size_t eq = text.find(L'=');
      if (eq == std::wstring_view::npos || eq == 0) continue;
      if (is_bw_secret_variable(windows::to_utf8(text.substr(0, eq)))) {
        names.emplace_back(text.substr(0, eq));
      }
    }
    ::FreeEnvironmentStringsW(block);
  }
  // Both copies: the process's block, which children and the web engine inherit, and the C
  // runtime's, which getenv reads.
  for (const std::wstring& name : names) {
    ::SetEnvironmentVariableW(name.c_str(), nullptr);
    ::_wputenv_s(name.c_str(), L"");
  }
}

}  // namespace brisko::platform
