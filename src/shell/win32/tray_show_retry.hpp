#pragma once

// How long the tray icon keeps asking the taskbar to show it. At login the program may start from
// the Run key before Explorer's taskbar is up, or while it is too busy to answer Shell_NotifyIconW
// in time; the icon then waits: offered again on a timer for a while, and whenever a taskbar
// starts ("TaskbarCreated"), however late.

#include <windows.h>

namespace brisko::shell::win32 {

struct TrayShowRetry {
  UINT interval_ms = 2000;
  int attempts = 60;  // two minutes
};

}  // namespace brisko::shell::win32
