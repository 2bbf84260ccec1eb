#pragma once

// Another program may hold the clipboard for a while (a clipboard manager or a remote desktop
// reading what changed): the copy asks again after each of these waits, growing, about a second
// in all, before it fails.

#include <windows.h>

#include <array>
#include <functional>

namespace brisko::shell::win32 {

inline constexpr std::array<DWORD, 8> kClipboardOpenWaitsMs = {10, 20, 40, 80, 120, 160, 240, 330};

// Waits the given milliseconds; the program sleeps, the tests let the clipboard go meanwhile.
using ClipboardWait = std::function<void(DWORD milliseconds)>;

}  // namespace brisko::shell::win32
