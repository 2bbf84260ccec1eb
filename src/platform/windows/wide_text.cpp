/*
 * Converts between the core's UTF-8 and Windows's UTF-16 in two passes: it measures the output
 * first, then converts into a buffer of exactly that size. system_message turns an error code into
 * trimmed UTF-8 text.
 */
#include "platform/windows/wide_text.hpp"

#include <windows.h>

#include <limits>

namespace brisko::platform::windows {

std::optional<std::wstring> to_wide(std::string_view utf8) {
  // MultiByteToWideChar would report zero for empty input, which would read as failure, so this
  // returns an empty string.
  if (utf8.empty()) return std::wstring();
  if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  const int in = static_cast<int>(utf8.size());
  const int needed =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, wide.data(), needed);
  return wide;
}

std::string to_utf8(std::wstring_view wide, bool* valid) {
  if (valid != nullptr) *valid = true;
  if (wide.empty()) return {};
  const int in = static_cast<int>(wide.size());
  // This strict pass only detects unpaired surrogates. The conversion below is lenient, so text is
  // returned even when `valid` is set false.
  if (valid != nullptr && ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), in,
                                                nullptr, 0, nullptr, nullptr) <= 0) {
    *valid = false;
  }
  const int needed =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string text(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, text.data(), needed, nullptr, nullptr);
  return text;
}

std::string system_message(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring_view text(buffer != nullptr ? buffer : L"", length);
  // For example, "Access is denied.\r\n" becomes "Access is denied."
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  std::string message = text.empty() ? "unknown error" : to_utf8(text);
  // The view points into the system's buffer, so the buffer is freed only after the conversion.
  if (buffer != nullptr) ::LocalFree(buffer);
  return message;
}

}  // namespace brisko::platform::windows
