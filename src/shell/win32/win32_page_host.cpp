#include "shell/win32/win32_page_host.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cstdio>

#include "platform/windows/wide_text.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "shell/win32/clipboard.hpp"
#include "shell/win32/launch_at_login.hpp"
#include "shell/win32/startup_failure_text.hpp"
#include "shell/win32/win32_window_record.hpp"
#include "shell/win32/window_styles.hpp"

namespace brisko::shell::win32 {

namespace {

UINT dpi_of(HWND handle) {
  const UINT dpi = GetDpiForWindow(handle);
  return dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
}

// The page reads its size as inner_size / scale_factor. The scale is whole (1 at 100 % and
// 125 %, 2 at 150 % to 249 %, ...), the monitor's need not be: the size is given in the whole
// scale's pixels, so that the page's logical size comes out right at any scale.
int whole_scale(UINT dpi) {
  return std::max(1,
                  static_cast<int>((dpi + USER_DEFAULT_SCREEN_DPI / 4) / USER_DEFAULT_SCREEN_DPI));
}

}  // namespace

Win32Shell::Window& Win32Shell::BridgeHost::window(const std::string& label) {
  return *shell_.find_window(label);
}

void Win32Shell::BridgeHost::evaluate_script(const std::string& label, const SecretString& script,
                                             bridge::ScriptKind kind) {
  if (shell_.find_window(label) == nullptr || !shell_.web_views_) return;
  shell_.web_views_->evaluate_script(label, script, kind);
}

bool Win32Shell::BridgeHost::shows_app_page(const std::string& label) {
  return shell_.find_window(label) != nullptr && shell_.web_views_ &&
         shell_.web_views_->shows_app_page(label);
}

void Win32Shell::BridgeHost::post_message(std::function<void()> work) {
  shell_.post_to_main(std::move(work));
}

void Win32Shell::BridgeHost::show_window(const std::string& label) { shell_.show(window(label)); }

void Win32Shell::BridgeHost::hide_window(const std::string& label) { shell_.hide(window(label)); }

void Win32Shell::BridgeHost::focus_window(const std::string& label) {
  shell_.present(window(label));
}

bool Win32Shell::BridgeHost::window_visible(const std::string& label) {
  return IsWindowVisible(window(label).handle) != FALSE;
}

bool Win32Shell::BridgeHost::window_focused(const std::string& label) {
  const Window& target = window(label);
  return GetForegroundWindow() == target.handle || target.focused;
}

int Win32Shell::BridgeHost::scale_factor(const std::string& label) {
  return whole_scale(dpi_of(window(label).handle));
}

bridge::PixelSize Win32Shell::BridgeHost::inner_size(const std::string& label) {
  HWND handle = window(label).handle;
  const UINT dpi = dpi_of(handle);
  RECT client{};
  GetClientRect(handle, &client);
  const int scale = whole_scale(dpi);
  return {
      MulDiv(client.right - client.left, scale * USER_DEFAULT_SCREEN_DPI, static_cast<int>(dpi)),
      MulDiv(client.bottom - client.top, scale * USER_DEFAULT_SCREEN_DPI, static_cast<int>(dpi))};
}

void Win32Shell::BridgeHost::set_inner_size(const std::string& label, int width, int height) {
  Window& target = window(label);
  platform::WindowSettings size = target.settings;
  size.inner_width = width;
  size.inner_height = height;
  size.centered = false;  // a page that resizes its window keeps it where the user put it
  place_window(target.handle, size, dpi_of(target.handle));
}

Status<std::string> Win32Shell::BridgeHost::start_dragging(const std::string& label) {
  // The key state is the physical buttons': the primary one is the right one when they are
  // swapped.
  const int primary = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
  if ((GetAsyncKeyState(primary) & 0x8000) == 0) {
    return Failure{std::string("no pointer press to drag the window from")};
  }
  // The press went to the web view; the window moves as if its title bar had been pressed.
  HWND handle = window(label).handle;
  ReleaseCapture();
  POINT at{};
  GetCursorPos(&at);
  PostMessageW(handle, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
  return Done{};
}

void Win32Shell::BridgeHost::toggle_maximize(const std::string& label) {
  HWND handle = window(label).handle;
  ShowWindow(handle, IsZoomed(handle) != FALSE ? SW_RESTORE : SW_MAXIMIZE);
}

void Win32Shell::BridgeHost::close_window(const std::string& label) {
  // Asked for later, as the user's close is: the close hooks run outside the page's call.
  PostMessageW(window(label).handle, WM_CLOSE, 0, 0);
}

void Win32Shell::BridgeHost::destroy_window(const std::string& label) {
  // Destroyed once the current call has returned.
  shell_.post_to_main([shell = &shell_, label] {
    if (const Window* target = shell->find_window(label)) DestroyWindow(target->handle);
  });
}

Status<std::string> Win32Shell::BridgeHost::write_clipboard(SecretString text) {
  return write_clipboard_text(shell_.shell_window_, text);
}

Result<bool, std::string> Win32Shell::BridgeHost::change_autostart(bridge::AutostartChange change) {
  const std::wstring name =
      platform::windows::to_wide(shell_.context_->identity.display_name).value_or(L"Brisko");
  const std::wstring program = program_path();
  switch (change) {
    case bridge::AutostartChange::kEnable:
      if (auto done = enable_launch_at_login(name, program); !done) return Failure{done.error()};
      return true;
    case bridge::AutostartChange::kDisable:
      if (auto done = disable_launch_at_login(name); !done) return Failure{done.error()};
      return false;
    case bridge::AutostartChange::kQuery:
      break;
  }
  return launch_at_login_enabled(name, program);
}

Status<std::string> Win32Shell::BridgeHost::open_url(const std::string& url) {
  auto wide = platform::windows::to_wide(url);
  if (!wide) return Failure{std::string("the URL is not valid UTF-8")};
  // ShellExecuteW may show the system's own window (which program opens it) and runs a message
  // loop meanwhile: not inside the WebView2 handler that carried the request.
  shell_.post_to_main([wide = std::move(*wide)] {
    // The value is a code above 32 on success (a handle in name only).
    const auto opened = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (opened <= 32) {
      std::fprintf(stderr, "brisko: cannot open the URL: %s\n",
                   platform::windows::system_message(static_cast<unsigned long>(opened)).c_str());
    }
  });
  return Done{};
}

void Win32Shell::setup_page_bridge() {
  bridge_host_ = std::make_unique<BridgeHost>(*this);
  bridge_ = std::make_unique<bridge::PageBridge>(
      *bridge_host_, context_->identity, [this](platform::CommandInvocation invocation) {
        return hooks_.command_handler && hooks_.command_handler(std::move(invocation));
      });
}

WebViewEvents Win32Shell::web_view_events() {
  WebViewEvents events;
  events.page_started = [this](const std::string& label) {
    if (bridge_) bridge_->page_started(label);
  };
  events.page_loaded = [](const std::string& /*label*/) {};
  events.message = [this](const std::string& label, bridge::PageMessage message) {
    if (find_window(label) != nullptr) core_.page_message(label, std::move(message));
  };
  events.focus_changed = [this](const std::string& label, bool focused) {
    on_focus(label, focused);
  };
  events.new_window_requested = [this](const std::string& label, const std::string& url) {
    on_new_window(label, url);
  };
  events.web_view_failed = [this](const std::string& label, HRESULT failure) {
    const std::string text = "The window \"" + label + "\" cannot show its page. " +
                             startup_failure_text(failure, context_->identity.identifier);
    // A message box has a loop of its own: not inside WebView2's handler.
    post_to_main([this, text] { notice_(text); });
  };
  events.post = [this](std::function<void()> work) { post_to_main(std::move(work)); };
  return events;
}

}  // namespace brisko::shell::win32
