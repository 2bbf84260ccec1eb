#pragma once

// Launch at login as a value of HKCU\Software\Microsoft\Windows\CurrentVersion\Run: the
// program's path in double quotes (a path with spaces is otherwise read as a program and its
// arguments). Task Manager and Settings turn such an entry off without removing it: they mark it
// under Explorer\StartupApproved\Run, by a value of the same name whose first byte is odd.

#include <string>

#include "core/result.hpp"

namespace brisko::shell::win32 {

inline constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* kStartupApprovedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The path of the running program.
std::wstring program_path();
// `"<path>"`.
std::wstring quoted_path(const std::wstring& path);

// Also clears a mark that turned the entry off.
Status<std::string> enable_launch_at_login(const std::wstring& value_name,
                                           const std::wstring& program);
// No value is not an error.
Status<std::string> disable_launch_at_login(const std::wstring& value_name);
// Whether the value exists, starts this program (another copy's entry is not this one's) and is
// not turned off.
Result<bool, std::string> launch_at_login_enabled(const std::wstring& value_name,
                                                  const std::wstring& program);

}  // namespace brisko::shell::win32
