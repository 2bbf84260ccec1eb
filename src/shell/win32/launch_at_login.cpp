/*
 * Reads and writes the current user's Run value that starts the program at login, storing the
 * quoted program path as REG_SZ. Enabling writes that value and deletes any same-named
 * StartupApproved mark; disabling deletes only the Run value. The enabled check passes only when
 * the value exists, equals this program's quoted path regardless of case, and has no approval mark
 * with an odd first byte.
 */
#include "shell/win32/launch_at_login.hpp"

#include <windows.h>

#include <vector>

#include "platform/windows/wide_text.hpp"

namespace brisko::shell::win32 {

namespace {

std::string registry_failure(const char* what, LSTATUS status) {
  return std::string(what) + ": " +
         platform::windows::system_message(static_cast<unsigned long>(status));
}

// Whether Task Manager or Settings turned the entry off.
Result<bool, std::string> turned_off(const std::wstring& value_name) {
  BYTE mark[16] = {};
  DWORD bytes = sizeof(mark);
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kStartupApprovedKey, value_name.c_str(),
                                      RRF_RT_REG_BINARY, nullptr, mark, &bytes);
  // No mark means the entry was never turned off, so this is false rather than an error.
  if (status == ERROR_FILE_NOT_FOUND) return false;
  // A longer mark than any seen is still read by its first byte.
  if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) {
    return Failure{registry_failure("cannot read the startup approval", status)};
  }
  // An odd first byte means off: a mark starting 0x03 gives true and one starting 0x02 gives
  // false. An empty value counts as on.
  return bytes > 0 && (mark[0] & 1U) != 0;
}

}  // namespace

// Starts at MAX_PATH (260) characters and doubles while the result fills the whole buffer, since a
// length equal to the size means the path was cut: 260, then 520, and so on until it fits. A
// failed call gives an empty path.
std::wstring program_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return {buffer.data(), length};
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring quoted_path(const std::wstring& path) { return L"\"" + path + L"\""; }

Status<std::string> enable_launch_at_login(const std::wstring& value_name,
                                           const std::wstring& program) {
  const std::wstring data = quoted_path(program);
  // The size includes the terminating zero: a quoted path of 10 characters is written as (10 + 1)
  // × 2 = 22 bytes.
  const LSTATUS status =
      RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, value_name.c_str(), REG_SZ, data.c_str(),
                      static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS)
    return Failure{registry_failure("cannot write the Run value", status)};
  // Deleting the approval mark turns back on an entry that was turned off elsewhere; having no
  // mark to delete is fine.
  const LSTATUS cleared =
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kStartupApprovedKey, value_name.c_str());
  if (cleared != ERROR_SUCCESS && cleared != ERROR_FILE_NOT_FOUND) {
    return Failure{registry_failure("cannot clear the startup approval", cleared)};
  }
  return Done{};
}

Status<std::string> disable_launch_at_login(const std::wstring& value_name) {
  // The StartupApproved mark is left as it is; enabling clears it when the value is written again.
  const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, value_name.c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    return Failure{registry_failure("cannot remove the Run value", status)};
  }
  return Done{};
}

Result<bool, std::string> launch_at_login_enabled(const std::wstring& value_name,
                                                  const std::wstring& program) {
  // With no buffer the call only reports the size in bytes, terminator included.
  DWORD bytes = 0;
  LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kRunKey, value_name.c_str(), RRF_RT_REG_SZ,
                                nullptr, nullptr, &bytes);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS)
    return Failure{registry_failure("cannot read the Run value", status)};
  // One zeroed unit more than reported, so the text ends in a zero for CompareStringOrdinal's -1
  // length.
  std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  status = RegGetValueW(HKEY_CURRENT_USER, kRunKey, value_name.c_str(), RRF_RT_REG_SZ, nullptr,
                        data.data(), &bytes);
  // The value may be deleted between the two reads; that counts as not enabled.
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS)
    return Failure{registry_failure("cannot read the Run value", status)};
  // Paths on Windows compare without regard to case.
  if (CompareStringOrdinal(data.data(), -1, quoted_path(program).c_str(), -1, TRUE) != CSTR_EQUAL) {
    return false;
  }
  // The mark is read only for an entry that starts this program.
  auto off = turned_off(value_name);
  if (!off) return Failure{off.error()};
  return !off.value();
}

}  // namespace brisko::shell::win32
