#include "shell/win32/tray_icon.hpp"

#include <windowsx.h>

#include <cwchar>
#include <utility>

#include "platform/windows/wide_text.hpp"

namespace brisko::shell::win32 {

namespace {

constexpr UINT kIconId = 1;
// The owner window's timer that offers the icon to the taskbar again.
constexpr UINT_PTR kShowRetryTimer = 0x7B1;
// Menu command ids are the item's index plus this (0 means no choice).
constexpr UINT kFirstCommand = 1;

template <std::size_t N>
void copy_text(wchar_t (&target)[N], const std::string& utf8) {
  const std::wstring wide = platform::windows::to_wide(utf8).value_or(std::wstring(L"\xFFFD"));
  wcsncpy_s(target, N, wide.c_str(), _TRUNCATE);
}

}  // namespace

TrayIcon::TrayIcon(HWND owner, HICON icon, const std::string& tooltip,
                   const std::vector<platform::TrayMenuItem>& items, bool menu_on_left_click,
                   platform::TrayMenuHandler handler, TrayShowRetry retry)
    : owner_(owner),
      icon_(icon),
      tooltip_(tooltip),
      items_(items),
      menu_on_left_click_(menu_on_left_click),
      handler_(std::move(handler)),
      taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")),
      retry_(retry) {
  // A program run with raised rights hears the broadcast only when it lets it through.
  if (taskbar_created_ != 0) {
    ChangeWindowMessageFilterEx(owner_, taskbar_created_, MSGFLT_ALLOW, nullptr);
  }
  menu_ = CreatePopupMenu();
  if (menu_ == nullptr) return;
  for (std::size_t index = 0; index < items_.size(); ++index) {
    const std::wstring text =
        platform::windows::to_wide(items_[index].text).value_or(std::wstring());
    const UINT flags = items_[index].enabled ? UINT{MF_STRING} : UINT{MF_STRING | MF_GRAYED};
    AppendMenuW(menu_, flags, kFirstCommand + index, text.c_str());
  }
}

TrayIcon::~TrayIcon() {
  stop_retrying();
  remove();
  if (menu_ != nullptr) DestroyMenu(menu_);
}

NOTIFYICONDATAW TrayIcon::icon_data(UINT flags) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = owner_;
  data.uID = kIconId;
  data.uFlags = flags;
  data.uCallbackMessage = kTrayCallbackMessage;
  data.hIcon = icon_;
  return data;
}

bool TrayIcon::add() {
  // The standard tooltip of a version 4 icon needs NIF_SHOWTIP.
  NOTIFYICONDATAW data =
      icon_data(NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (icon_ != nullptr ? NIF_ICON : 0U));
  copy_text(data.szTip, tooltip_);
  // An add that timed out may still have reached the taskbar: the icon is there when it can be
  // changed.
  if (Shell_NotifyIconW(NIM_ADD, &data) == FALSE && Shell_NotifyIconW(NIM_MODIFY, &data) == FALSE) {
    return false;
  }
  // Version 4: the menu is asked for with WM_CONTEXTMENU (also from the keyboard), and the
  // icon's place comes with every message.
  data.uVersion = NOTIFYICON_VERSION_4;
  version_4_ = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
  added_ = true;
  return true;
}

void TrayIcon::show() {
  stop_retrying();
  if (add()) return;
  attempts_left_ = retry_.attempts;
  if (attempts_left_ > 0) SetTimer(owner_, kShowRetryTimer, retry_.interval_ms, nullptr);
}

void TrayIcon::stop_retrying() {
  if (attempts_left_ == 0) return;
  KillTimer(owner_, kShowRetryTimer);
  attempts_left_ = 0;
}

void TrayIcon::remove() {
  if (!added_) return;
  NOTIFYICONDATAW data = icon_data(0);
  Shell_NotifyIconW(NIM_DELETE, &data);
  added_ = false;
}

platform::ShellStatus TrayIcon::show_balloon(const std::string& title, const std::string& body) {
  if (!added_) return Failure{std::string("the taskbar does not show the tray icon yet")};
  NOTIFYICONDATAW data = icon_data(NIF_INFO);
  copy_text(data.szInfoTitle, title);
  copy_text(data.szInfo, body);
  data.dwInfoFlags = NIIF_INFO;
  if (Shell_NotifyIconW(NIM_MODIFY, &data) == FALSE) {
    return Failure{std::string("the notification was not shown")};
  }
  return Done{};
}

bool TrayIcon::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == taskbar_created_ && taskbar_created_ != 0) {
    // The new taskbar knows no icon: ours is added again.
    added_ = false;
    show();
    return true;
  }
  if (message == WM_TIMER && wparam == kShowRetryTimer) {
    if (add() || --attempts_left_ <= 0) {
      KillTimer(owner_, kShowRetryTimer);
      attempts_left_ = 0;
    }
    return true;
  }
  if (message != kTrayCallbackMessage) return false;
  // Version 4 sends the mouse messages as well as the choices made with them: only the choices
  // open the menu then, or a right click would open it twice.
  const UINT event = LOWORD(lparam);
  const bool menu_asked = version_4_ ? event == WM_CONTEXTMENU : event == WM_RBUTTONUP;
  const bool selected =
      version_4_ ? event == NIN_SELECT || event == NIN_KEYSELECT : event == WM_LBUTTONUP;
  if (!menu_asked && !(selected && menu_on_left_click_)) return true;
  // Version 4 gives the icon's place, which is where a menu asked for from the keyboard belongs
  // (the pointer may be anywhere then).
  POINT at{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
  if (!version_4_) GetCursorPos(&at);
  open_menu(at);
  return true;
}

void TrayIcon::open_menu(POINT at) {
  // The owner must be the foreground window, or the menu stays open when the user clicks
  // elsewhere; the message after it lets the menu close properly (both as Windows documents).
  SetForegroundWindow(owner_);
  const UINT command = static_cast<UINT>(TrackPopupMenuEx(
      menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, owner_, nullptr));
  PostMessageW(owner_, WM_NULL, 0, 0);
  if (command < kFirstCommand || command - kFirstCommand >= items_.size()) return;
  if (handler_) handler_(items_[command - kFirstCommand].id);
}

}  // namespace brisko::shell::win32
