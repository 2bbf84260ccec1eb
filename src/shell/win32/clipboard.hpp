#pragma once

// Writes text to the clipboard as CF_UNICODETEXT, marked so that the clipboard history, the
// cloud clipboard and clipboard monitors leave it alone: a copied password stays on this machine
// and goes away with the next copy.

#include <windows.h>

#include "core/result.hpp"
#include "core/secret_string.hpp"
#include "shell/win32/clipboard_retry.hpp"

namespace brisko::shell::win32 {

// The registered formats that keep the text out of the history and the cloud clipboard.
inline constexpr const wchar_t* kExcludeFromMonitorsFormat =
    L"ExcludeClipboardContentFromMonitorProcessing";
inline constexpr const wchar_t* kHistoryFormat = L"CanIncludeInClipboardHistory";
inline constexpr const wchar_t* kCloudFormat = L"CanUploadToCloudClipboard";

// `owner`: a window of the calling thread. The UTF-16 copy made here is wiped before it is
// released; the copy handed to the clipboard belongs to the system from then on. While another
// program holds the clipboard, `wait` runs between the attempts (clipboard_retry.hpp).
Status<std::string> write_clipboard_text(HWND owner, const SecretString& text,
                                         const ClipboardWait& wait = Sleep);

}  // namespace brisko::shell::win32
