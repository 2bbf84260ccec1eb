// Windows of the Win32 shell: one top-level window per label, its web view filling the client
// area; the window messages that concern the core go to its hooks and the page bridge.

#include <windows.h>
// After windows.h, which it needs.
#include <dwmapi.h>

#include <algorithm>

#include "platform/windows/wide_text.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "shell/bridge/page_operations.hpp"
#include "shell/win32/win32_page_host.hpp"
#include "shell/win32/win32_shell.hpp"
#include "shell/win32/win32_window_record.hpp"
#include "shell/win32/window_class.hpp"
#include "shell/win32/window_styles.hpp"

namespace brisko::shell::win32 {

namespace {

using platform::ShellStatus;

constexpr const wchar_t* kWindowClass = L"BriskoWindow";

std::string no_window_text(const std::string& label) {
  return "window \"" + label + "\" not found";
}

LRESULT CALLBACK window_proc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* window = reinterpret_cast<Win32Shell::Window*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
  if (window == nullptr || window->handle == nullptr) {
    return DefWindowProcW(handle, message, wparam, lparam);
  }
  return window->shell->on_window_message(*window, message, wparam, lparam);
}

// Lets the page's transparent background show what lies behind the window: DWM blends the
// window's surface by its alpha once blur-behind is on with an empty region (nothing is blurred).
void see_through(HWND handle) {
  HRGN empty = CreateRectRgn(0, 0, -1, -1);
  DWM_BLURBEHIND blur{};
  blur.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
  blur.fEnable = TRUE;
  blur.hRgnBlur = empty;
  DwmEnableBlurBehindWindow(handle, &blur);
  DeleteObject(empty);
}

}  // namespace

Win32Shell::Window* Win32Shell::find_window(const std::string& label) const {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

HWND Win32Shell::window_handle(const std::string& label) const {
  const Window* window = find_window(label);
  return window == nullptr ? nullptr : window->handle;
}

ShellStatus Win32Shell::build_window(const platform::WindowSettings& settings) {
  return call_on_main<ShellStatus>([&]() -> ShellStatus {
    if (!context_ || !web_views_) return Failure{std::string("the application is not built")};
    if (find_window(settings.label) != nullptr) {
      return Failure{"a window with label \"" + settings.label + "\" exists already"};
    }
    static const bool registered = register_window_class(kWindowClass, window_proc);
    if (!registered) return Failure{std::string("cannot register the window class")};
    auto record = std::make_unique<Window>();
    Window& window = *record;
    window.shell = this;
    window.label = settings.label;
    window.settings = settings;
    window.focusable = settings.focusable;

    const WindowStyle style = window_style(settings);
    const std::wstring title = platform::windows::to_wide(settings.title).value_or(std::wstring());
    HWND handle =
        CreateWindowExW(style.extended, kWindowClass, title.c_str(), style.style, CW_USEDEFAULT,
                        CW_USEDEFAULT, settings.inner_width, settings.inner_height, nullptr,
                        nullptr, GetModuleHandleW(nullptr), &window);
    if (handle == nullptr) {
      return Failure{"cannot create the window \"" + settings.label +
                     "\": " + platform::windows::system_message(GetLastError())};
    }
    window.handle = handle;
    windows_.emplace(settings.label, std::move(record));
    // Sized once the window knows its monitor's scale: the inner size is in logical pixels.
    place_window(handle, settings, GetDpiForWindow(handle));
    if (settings.transparent) see_through(handle);
    web_views_->attach(settings.label, handle, settings.page, settings.transparent);
    if (settings.visible) present(window);
    return Done{};
  });
}

LRESULT Win32Shell::on_window_message(Window& window, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND handle = window.handle;
  switch (message) {
    case WM_CLOSE:
      // The window stays for now: the core decides on its command thread, and destroys it then.
      core_.close_requested(window.label);
      return 0;
    case WM_NCDESTROY: {
      SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
      on_destroyed(window);  // `window` is gone from here on
      return DefWindowProcW(handle, message, wparam, lparam);
    }
    case WM_SIZE:
      if (web_views_) {
        web_views_->fit_to_parent(window.label);
        // A minimised window's page draws nothing and is told it is hidden; restored, it shows.
        if (wparam == SIZE_MINIMIZED) {
          web_views_->set_visible(window.label, false);
        } else if (IsWindowVisible(handle) != FALSE) {
          web_views_->set_visible(window.label, true);
        }
      }
      return 0;
    case WM_MOVE:
      if (web_views_) web_views_->parent_moved(window.label);
      return 0;
    case WM_SETFOCUS:
      // The keyboard goes on to the page.
      if (web_views_) web_views_->move_focus(window.label);
      return 0;
    case WM_MOUSEACTIVATE:
      if (!window.focusable) return MA_NOACTIVATE;
      break;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: Windows suggests the rectangle that keeps the
      // logical size.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(handle, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(handle, message, wparam, lparam);
}

void Win32Shell::on_destroyed(Window& window) {
  const std::string label = window.label;
  if (web_views_) web_views_->detach(label);
  windows_.erase(label);
  if (bridge_) bridge_->window_gone(label);
  core_.window_event(label, platform::WindowEventKind::kDestroyed);
}

void Win32Shell::on_focus(const std::string& label, bool focused) {
  Window* window = find_window(label);
  if (window == nullptr) return;
  window->focused = focused;
  // A window loses the focus when it is hidden, and its web view does for a moment when the
  // window itself takes the focus to hand it on (a show by the hotkey): neither is the user
  // leaving it, who has gone to another window then.
  const bool left = !focused && IsWindowVisible(window->handle) != FALSE &&
                    GetForegroundWindow() != window->handle;
  if (bridge_ && (focused || left)) {
    bridge_->emit(label, focused ? "window:focus" : "window:blur", "null");
  }
  core_.window_event(label, platform::WindowEventKind::kFocusChanged);
}

void Win32Shell::on_new_window(const std::string& label, const std::string& url) {
  // Never a window of the program: the system's browser, when the window may open the URL.
  const bool allowed = bridge::is_call_granted({bridge::kOpenUrlOperation, label, true, url});
  if (allowed && bridge_host_) static_cast<void>(bridge_host_->open_url(url));
}

void Win32Shell::show(Window& window) {
  ShowWindow(window.handle, window.focusable ? SW_SHOW : SW_SHOWNOACTIVATE);
  if (web_views_) web_views_->set_visible(window.label, true);
}

void Win32Shell::hide(Window& window) {
  ShowWindow(window.handle, SW_HIDE);
  if (web_views_) web_views_->set_visible(window.label, false);
}

void Win32Shell::present(Window& window) {
  show(window);
  if (!window.focusable) return;
  // A program may take the foreground while it handles the user's last input, which a hotkey
  // press is: the overlay comes up in front of the program the user was in.
  SetForegroundWindow(window.handle);
  BringWindowToTop(window.handle);
  SetFocus(window.handle);
}

void Win32Shell::make_focusable(Window& window, bool focusable) {
  window.focusable = focusable;
  LONG_PTR extended = GetWindowLongPtrW(window.handle, GWL_EXSTYLE);
  extended = focusable ? (extended & ~static_cast<LONG_PTR>(WS_EX_NOACTIVATE))
                       : (extended | WS_EX_NOACTIVATE);
  SetWindowLongPtrW(window.handle, GWL_EXSTYLE, extended);
  SetWindowPos(window.handle, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// ---------------------------------------------------------------- window services

bool Win32Shell::window_exists(const std::string& label) {
  const auto exists = call_on_main<Result<bool, std::string>>(
      [&]() -> Result<bool, std::string> { return find_window(label) != nullptr; });
  return exists.ok() && exists.value();
}

Result<bool, std::string> Win32Shell::is_visible(const std::string& label) {
  return call_on_main<Result<bool, std::string>>([&]() -> Result<bool, std::string> {
    const Window* window = find_window(label);
    if (window == nullptr) return Failure{no_window_text(label)};
    return IsWindowVisible(window->handle) != FALSE;
  });
}

ShellStatus Win32Shell::act_on_window(const std::string& label,
                                      const std::function<void(Window&)>& action) {
  return call_on_main<ShellStatus>([&]() -> ShellStatus {
    Window* window = find_window(label);
    if (window == nullptr) return Failure{no_window_text(label)};
    action(*window);
    return Done{};
  });
}

ShellStatus Win32Shell::show_window(const std::string& label) {
  return act_on_window(label, [this](Window& w) { show(w); });
}

ShellStatus Win32Shell::hide_window(const std::string& label) {
  return act_on_window(label, [this](Window& w) { hide(w); });
}

ShellStatus Win32Shell::focus_window(const std::string& label) {
  return act_on_window(label, [this](Window& w) { present(w); });
}

ShellStatus Win32Shell::set_focusable(const std::string& label, bool focusable) {
  return act_on_window(label, [this, focusable](Window& w) { make_focusable(w, focusable); });
}

ShellStatus Win32Shell::destroy_window(const std::string& label) {
  return act_on_window(label, [](Window& w) { DestroyWindow(w.handle); });
}

}  // namespace brisko::shell::win32
