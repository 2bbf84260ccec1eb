#include "shell/win32/tray_icon.hpp"

#include <cwchar>
#include <utility>

#include "platform/windows/wide_text.hpp"

namespace brisko::shell::win32 {

namespace {

constexpr UINT kIconId = 1;
// Menu command ids are the item's index plus this (0 means no choice).
constexpr UINT kFirstCommand = 1;

template <std::size_t N>
void copy_text(wchar_t (&target)[N], const std::string& utf8) {
  const std::wstring wide = platform::windows::to_wide(utf8).value_or(std::wstring(L"\xFFFD"));
  wcsncpy_s(target, N, wide.c_str(), _TRUNCATE);
}

}  // namespace

TrayIcon::TrayIcon(HWND owner, HICON icon, const std::vector<platform::TrayMenuItem>& items,
                   bool menu_on_left_click, platform::TrayMenuHandler handler)
    : owner_(owner),
      icon_(icon),
      items_(items),
      menu_on_left_click_(menu_on_left_click),
      handler_(std::move(handler)),
      taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")) {
  // A program run with raised rights hears the broadcast only when it lets it through.
  if (taskbar_created_ != 0) {
    ChangeWindowMessageFilterEx(owner_, taskbar_created_, MSGFLT_ALLOW, nullptr);
  }
  menu_ = CreatePopupMenu();
  for (std::size_t index = 0; index < items_.size(); ++index) {
    const std::wstring text =
        platform::windows::to_wide(items_[index].text).value_or(std::wstring());
    const UINT flags = items_[index].enabled ? UINT{MF_STRING} : UINT{MF_STRING | MF_GRAYED};
    AppendMenuW(menu_, flags, kFirstCommand + index, text.c_str());
  }
}

TrayIcon::~TrayIcon() {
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

platform::ShellStatus TrayIcon::add() {
  NOTIFYICONDATAW data = icon_data(NIF_MESSAGE | (icon_ != nullptr ? NIF_ICON : 0U));
  if (Shell_NotifyIconW(NIM_ADD, &data) == FALSE) {
    return Failure{std::string("cannot add the tray icon")};
  }
  // Version 4: the menu is asked for with WM_CONTEXTMENU (also from the keyboard), and the
  // pointer's place comes with every message.
  data.uVersion = NOTIFYICON_VERSION_4;
  version_4_ = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
  added_ = true;
  return Done{};
}

void TrayIcon::remove() {
  if (!added_) return;
  NOTIFYICONDATAW data = icon_data(0);
  Shell_NotifyIconW(NIM_DELETE, &data);
  added_ = false;
}

platform::ShellStatus TrayIcon::show_balloon(const std::string& title, const std::string& body) {
  if (!added_) return Failure{std::string("there is no tray icon to notify from")};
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
    static_cast<void>(add());
    return true;
  }
  if (message != kTrayCallbackMessage) return false;
  static_cast<void>(wparam);
  // Version 4 sends the mouse messages as well as the choices made with them: only the choices
  // open the menu then, or a right click would open it twice.
  const UINT event = LOWORD(lparam);
  const bool menu_asked = version_4_ ? event == WM_CONTEXTMENU : event == WM_RBUTTONUP;
  const bool selected =
      version_4_ ? event == NIN_SELECT || event == NIN_KEYSELECT : event == WM_LBUTTONUP;
  if (menu_asked || (selected && menu_on_left_click_)) open_menu();
  return true;
}

void TrayIcon::open_menu() {
  POINT at{};
  GetCursorPos(&at);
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
