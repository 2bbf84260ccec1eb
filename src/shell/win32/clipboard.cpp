/*
 * Converts UTF-8 secret text to UTF-16 with a terminating zero and copies it into movable global
 * memory, wiping the temporary buffer. It then opens the clipboard with retries and places three
 * marker formats before the text. Global memory the clipboard does not take is wiped before it is
 * freed.
 */
#include "shell/win32/clipboard.hpp"

#include <cstring>
#include <limits>
#include <vector>

#include "platform/windows/wide_text.hpp"

namespace brisko::shell::win32 {

namespace {

// One attempt at once, then one after each wait in kClipboardOpenWaitsMs: nine attempts at most,
// 1000 ms of waiting in all (10+20+…+330).
bool open_clipboard(HWND owner, const ClipboardWait& wait) {
  if (OpenClipboard(owner) != FALSE) return true;
  for (const DWORD milliseconds : kClipboardOpenWaitsMs) {
    wait(milliseconds);
    if (OpenClipboard(owner) != FALSE) return true;
  }
  return false;
}

// Movable global memory holding `size` bytes of `data`; null when none can be had.
HGLOBAL global_copy(const void* data, std::size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == nullptr) return nullptr;
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    GlobalFree(memory);
    return nullptr;
  }
  std::memcpy(target, data, size);
  GlobalUnlock(memory);
  return memory;
}

// Zeroes the block over the full size GlobalSize reports before freeing it.
void discard(HGLOBAL memory) {
  if (void* bytes = GlobalLock(memory)) {
    secure_zero(bytes, GlobalSize(memory));
    GlobalUnlock(memory);
  }
  GlobalFree(memory);
}

// Hands `memory` to the clipboard, or wipes and frees it when the clipboard does not take it.
bool give(UINT format, HGLOBAL memory) {
  if (memory == nullptr) return false;
  if (SetClipboardData(format, memory) != nullptr) return true;
  discard(memory);
  return false;
}

// Registering the same name again gives the same format id, so each call places a four-byte zero
// DWORD under that format. False when the registration, the allocation or SetClipboardData fails.
bool give_dword_zero(const wchar_t* format_name) {
  const UINT format = RegisterClipboardFormatW(format_name);
  const DWORD zero = 0;
  return format != 0 && give(format, global_copy(&zero, sizeof(zero)));
}

std::string last_error_text(const char* what) {
  return std::string(what) + ": " + platform::windows::system_message(GetLastError());
}

}  // namespace

Status<std::string> write_clipboard_text(HWND owner, const SecretString& text,
                                         const ClipboardWait& wait) {
  // Keeps utf8_size within an int. The UTF-16 unit count is never more than the UTF-8 byte count.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2)) {
    return Failure{std::string("the text is too long for the clipboard")};
  }
  const int utf8_size = static_cast<int>(text.size());
  // With a null buffer the call only measures the UTF-16 units needed. MB_ERR_INVALID_CHARS makes
  // it return 0 for invalid UTF-8, such as a lone 0xC3 byte.
  const int wide_size = text.empty() ? 0
                                     : MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS,
                                                           text.data(), utf8_size, nullptr, 0);
  if (!text.empty() && wide_size == 0) return Failure{std::string("the text is not valid UTF-8")};
  // The terminating zero is part of CF_UNICODETEXT.
  std::vector<wchar_t> wide(static_cast<std::size_t>(wide_size) + 1, L'\0');
  if (wide_size > 0) {
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), utf8_size, wide.data(),
                        wide_size);
  }
  const std::size_t bytes = wide.size() * sizeof(wchar_t);
  HGLOBAL memory = global_copy(wide.data(), bytes);
  // The temporary UTF-16 buffer is wiped at once, whether or not the copy succeeded.
  secure_zero(wide.data(), bytes);
  if (memory == nullptr) return Failure{last_error_text("cannot copy the text")};

  if (!open_clipboard(owner, wait)) {
    discard(memory);
    return Failure{last_error_text("cannot open the clipboard")};
  }
  // Clears the old contents and makes owner the clipboard's owner before any mark is placed.
  EmptyClipboard();
  // The marks first: a clipboard monitor woken by the text already finds them.
  const bool marked = give_dword_zero(kExcludeFromMonitorsFormat) &&
                      give_dword_zero(kHistoryFormat) && give_dword_zero(kCloudFormat);
  const bool placed = marked && give(CF_UNICODETEXT, memory);
  // When a mark failed, the text was never handed over, so it is wiped here. When only the text's
  // hand-over failed, give has already wiped it.
  if (!marked) discard(memory);
  // The error text is read before CloseClipboard, so that call cannot replace GetLastError's
  // value.
  const std::string failure = placed ? std::string() : last_error_text("cannot set the clipboard");
  CloseClipboard();
  if (!placed) return Failure{failure};
  return Done{};
}

}  // namespace brisko::shell::win32
