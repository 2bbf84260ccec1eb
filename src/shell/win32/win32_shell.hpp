#pragma once

// The Windows backend of the shell interface: Win32 windows each holding one WebView2 controller
// (through WebViews, which owns everything that speaks WebView2), the page protocol of
// src/shell/bridge, a notification-area icon, RegisterHotKey hotkeys, tray balloons, the Run key
// for launch at login and ShellExecuteW for URLs.
//
// Threading: the thread that constructs the shell is the main thread. COM runs there in a
// single-threaded apartment and its message loop (GetMessageW) serves every window. The core runs
// on the command thread of CoreCalls, fed in arrival order from the window procedures and the web
// views' events, so the loop keeps taking messages while a command waits for `bw` and Windows
// never calls a window hung. Window operations from other threads are posted to the loop through
// a message-only window and waited for; once the loop has ended they fail instead of waiting.

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.hpp"
#include "platform/shell.hpp"
#include "shell/headless/thread_pool.hpp"
#include "shell/loop/core_calls.hpp"
#include "shell/loop/loop_lifetime.hpp"
#include "shell/win32/webview2/web_views.hpp"

namespace brisko::shell::bridge {
class PageBridge;
}

namespace brisko::shell::win32 {

class MainThreadQueue;
class TrayIcon;
class GlobalHotkeys;

// Builds the web views over the events the shell wires to its page bridge: the loader's in the
// program, a stand-in environment's in the tests.
using WebViewsFactory = std::function<std::unique_ptr<WebViews>(WebViewEvents events)>;

// Tells the user that the web views cannot start (no WebView2 runtime, say), or that a window's
// web view cannot: a message box in the program; the tests give their own.
using StartupNotice = std::function<void(const std::string& text)>;

class Win32Shell final : public platform::Shell {
 public:
  explicit Win32Shell(WebViewsFactory make_web_views, StartupNotice notice = {});
  Win32Shell(const Win32Shell&) = delete;
  Win32Shell& operator=(const Win32Shell&) = delete;
  ~Win32Shell() override;

  // platform::WindowService
  [[nodiscard]] bool window_exists(const std::string& label) override;
  platform::ShellStatus build_window(const platform::WindowSettings& settings) override;
  Result<bool, std::string> is_visible(const std::string& label) override;
  platform::ShellStatus show_window(const std::string& label) override;
  platform::ShellStatus hide_window(const std::string& label) override;
  platform::ShellStatus focus_window(const std::string& label) override;
  platform::ShellStatus set_focusable(const std::string& label, bool focusable) override;
  platform::ShellStatus destroy_window(const std::string& label) override;
  // platform::EventService
  platform::ShellStatus emit_to_all(const std::string& event,
                                    const std::string& payload_json) override;
  // platform::TrayService
  platform::ShellStatus create_tray(const std::vector<platform::TrayMenuItem>& items,
                                    const std::optional<platform::RgbaImage>& image,
                                    bool menu_on_left_click,
                                    platform::TrayMenuHandler handler) override;
  Result<platform::RgbaImage, std::string> decode_png(std::span<const std::uint8_t> png) override;
  [[nodiscard]] std::optional<platform::RgbaImage> default_window_icon() const override;
  // platform::HotkeyService
  platform::ShellStatus register_hotkey(const std::string& text,
                                        platform::HotkeyHandler handler) override;
  platform::ShellStatus unregister_hotkey(const std::string& text) override;
  // platform::NotificationService
  platform::ShellStatus notify(const std::string& title, const std::string& body) override;
  // platform::TaskRuntime
  void spawn(std::function<void()> task) override;
  void spawn_blocking(std::function<void()> job) override;
  void post_to_main(std::function<void()> work) override;
  // platform::ExitService
  bool request_exit(int code) override;
  [[noreturn]] void exit_now(int code) override;
  // platform::Shell
  [[nodiscard]] platform::Folders folders() const override { return folders_; }
  [[nodiscard]] const platform::Clock& clock() const override { return clock_; }
  platform::ShellStatus build_app(platform::AppContext context, platform::AppHooks hooks) override;
  Result<int, std::string> run_event_loop() override;

  // For the tests, main thread: a window's handle (null when there is none), and the hidden
  // top-level window that owns the tray icon, the hotkeys and the clipboard.
  [[nodiscard]] HWND window_handle(const std::string& label) const;
  [[nodiscard]] HWND shell_window() const { return shell_window_; }
  [[nodiscard]] bridge::PageBridge* page_bridge() { return bridge_.get(); }

  // Internal: the window procedures and the page host (main thread).
  struct Window;
  class BridgeHost;
  LRESULT on_window_message(Window& window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT on_shell_message(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  template <typename R>
  R call_on_main(std::function<R()> work);
  void push_task(headless::ThreadPool& pool, std::function<void()> work);
  platform::ShellStatus act_on_window(const std::string& label,
                                      const std::function<void(Window&)>& action);
  [[nodiscard]] Window* find_window(const std::string& label) const;

  WebViewEvents web_view_events();
  void start_windows(HRESULT environment);
  void show(Window& window);
  void hide(Window& window);
  void present(Window& window);
  void make_focusable(Window& window, bool focusable);
  void on_destroyed(Window& window);
  void on_focus(const std::string& label, bool focused);
  void on_new_window(const std::string& label, const std::string& url);
  void end_services();
  void setup_page_bridge();

  LoopLifetime loop_;  // constructed first: the constructing thread is the main thread
  // Stopped first, at the loop's end or in the destructor: its work uses the rest.
  CoreCalls core_;
  bool com_started_ = false;
  platform::SystemClock clock_;
  platform::Folders folders_;
  WebViewsFactory make_web_views_;
  StartupNotice notice_;

  std::unique_ptr<MainThreadQueue> queue_;
  HWND shell_window_ = nullptr;
  std::optional<platform::AppContext> context_;
  platform::AppHooks hooks_;
  std::unique_ptr<WebViews> web_views_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  std::unique_ptr<BridgeHost> bridge_host_;
  std::unique_ptr<bridge::PageBridge> bridge_;
  std::unique_ptr<GlobalHotkeys> hotkeys_;
  std::unique_ptr<TrayIcon> tray_;
  HICON tray_image_ = nullptr;  // owned when made from pixels
  bool owns_tray_image_ = false;
  std::optional<std::string> startup_failure_;

  headless::ThreadPool workers_;
  headless::ThreadPool blocking_{64};
};

}  // namespace brisko::shell::win32
