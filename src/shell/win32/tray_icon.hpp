#pragma once

// The notification-area icon through Shell_NotifyIconW: its menu opens as a popup menu at the
// icon, its notifications are balloons of the icon, and it is added again when the taskbar starts
// anew (Explorer broadcasts "TaskbarCreated" to the top-level windows). The icon exists once its
// menu does; the taskbar shows it when it can (tray_show_retry.hpp).

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/shell.hpp"
#include "shell/win32/tray_show_retry.hpp"

namespace brisko::shell::win32 {

// The message the icon sends its window; wparam the icon id, lparam the mouse message.
inline constexpr UINT kTrayCallbackMessage = WM_APP + 2;

class TrayIcon {
 public:
  // `owner`: a hidden top-level window of the main thread, whose messages go to on_message.
  // `icon`: none gives an icon without an image. The icon is not destroyed here. `tooltip`: the
  // text shown when the pointer rests on the icon.
  TrayIcon(HWND owner, HICON icon, const std::string& tooltip,
           const std::vector<platform::TrayMenuItem>& items, bool menu_on_left_click,
           platform::TrayMenuHandler handler, TrayShowRetry retry = {});
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;
  ~TrayIcon();

  // Whether the icon's menu could be made: without it there is no icon.
  [[nodiscard]] bool created() const { return menu_ != nullptr; }
  // Asks the taskbar to show the icon, now and, while it cannot, again later.
  void show();
  void remove();
  platform::ShellStatus show_balloon(const std::string& title, const std::string& body);
  // A message of the owner window: true when it was the icon's.
  bool on_message(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  [[nodiscard]] NOTIFYICONDATAW icon_data(UINT flags) const;
  bool add();
  void stop_retrying();
  void open_menu(POINT at);

  HWND owner_;
  HICON icon_;
  std::string tooltip_;
  HMENU menu_ = nullptr;
  std::vector<platform::TrayMenuItem> items_;
  bool menu_on_left_click_;
  platform::TrayMenuHandler handler_;
  UINT taskbar_created_;
  TrayShowRetry retry_;
  int attempts_left_ = 0;  // of the retry timer, while it runs
  bool added_ = false;
  bool version_4_ = false;
};

}  // namespace brisko::shell::win32
