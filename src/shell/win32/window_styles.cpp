/*
 * Turns window settings into Win32 style bits, and sizes and positions an existing window from
 * them. window_style picks the bits before the window is created. place_window reads the styles
 * back from the window itself, so it has to run after they are set. It converts the logical inner
 * size with to_physical at the window's DPI.
 */
#include "shell/win32/window_styles.hpp"

namespace brisko::shell::win32 {

WindowStyle window_style(const platform::WindowSettings& settings) {
  WindowStyle out;
  if (settings.decorations) {
    out.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    if (settings.resizable) out.style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  } else {
    out.style = WS_POPUP;
    if (settings.resizable) out.style |= WS_THICKFRAME;
    // WS_EX_APPWINDOW gives the popup a taskbar button.
    out.extended |= WS_EX_APPWINDOW;
  }
  if (settings.always_on_top) out.extended |= WS_EX_TOPMOST;
  if (!settings.focusable) out.extended |= WS_EX_NOACTIVATE;
  return out;
}

int to_physical(int logical, UINT dpi) {
  // A dpi of 0 is treated as 96, which leaves the size unchanged. At 144 dpi, 800 logical pixels
  // become MulDiv(800, 144, 96) = 1200.
  return MulDiv(logical, static_cast<int>(dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi),
                USER_DEFAULT_SCREEN_DPI);
}

void place_window(HWND window, const platform::WindowSettings& settings, UINT dpi) {
  RECT frame{0, 0, to_physical(settings.inner_width, dpi), to_physical(settings.inner_height, dpi)};
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto extended = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  // Grows the client rectangle by the frame and title bar these styles draw at this DPI, so width
  // and height below are outer sizes.
  AdjustWindowRectExForDpi(&frame, style, FALSE, extended, dpi);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  int x = 0;
  int y = 0;
  if (settings.centered) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    // Centred in the work area, which leaves out the taskbar. For example, a work area of 0..1920
    // and a width of 1200 give x = 360.
    x = work.left + (work.right - work.left - width) / 2;
    y = work.top + (work.bottom - work.top - height) / 2;
  } else {
    // Only resizes and keeps the current position; x and y stay unused.
    flags |= SWP_NOMOVE;
  }
  SetWindowPos(window, nullptr, x, y, width, height, flags);
}

}  // namespace brisko::shell::win32
