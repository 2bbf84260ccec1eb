#pragma once

// The Win32 styles and the placement of a window from its settings.

#include <windows.h>

#include "platform/shell.hpp"

namespace brisko::shell::win32 {

struct WindowStyle {
  DWORD style = 0;
  DWORD extended = 0;
};

// A frameless window (the overlay) is a popup: no frame, no title bar, no shadow, and a taskbar
// button while it is visible, as every window of the program has. A decorated one has a title
// bar, a close and a minimise button, and a sizing frame and a maximise button only when it is
// resizable.
WindowStyle window_style(const platform::WindowSettings& settings);

// Sizes the window so that its client area is the settings' inner size at `dpi`, and centres it
// on its monitor's work area when the settings ask for it.
void place_window(HWND window, const platform::WindowSettings& settings, UINT dpi);

// Logical pixels at `dpi` (96 is 100 %).
int to_physical(int logical, UINT dpi);

}  // namespace brisko::shell::win32
