#pragma once

// Launch at login as a value of HKCU\Software\Microsoft\Windows\CurrentVersion\Run: the
// program's path in double quotes (a path with spaces is otherwise read as a program and its
// arguments).

#include <string>

#include "core/result.hpp"

namespace brisko::shell::win32 {

inline constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The path of the running program.
std::wstring program_path();
// `"<path>"`.
std::wstring quoted_path(const std::wstring& path);

Status<std::string> enable_launch_at_login(const std::wstring& value_name,
                                           const std::wstring& program);
// No value is not an error.
Status<std::string> disable_launch_at_login(const std::wstring& value_name);
// Whether the value exists and starts this program (another copy's entry is not this one's).
Result<bool, std::string> launch_at_login_enabled(const std::wstring& value_name,
                                                  const std::wstring& program);

}  // namespace brisko::shell::win32
