#pragma once

// The desktop backend of the shell interface: GTK 3 windows each holding one WebKitGTK 4.1 web
// view, pages served from the embedded assets under the application origin and speaking the page
// protocol of src/shell/bridge, an AppIndicator tray, global hotkeys (an X11 key grab, or the
// desktop portal's global shortcuts on Wayland) and libnotify notifications.
//
// Threading: GTK is used on the main thread only (the thread that constructed the shell and runs
// the loop). The core runs on the command thread of CoreCalls, fed in arrival order from the
// signal handlers, so the loop keeps turning while a command waits for `bw`. Window operations
// from other threads are posted to the loop and waited for; once the loop has ended they fail
// instead of waiting.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/clock.hpp"
#include "platform/shell.hpp"
#include "shell/loop/core_calls.hpp"
#include "shell/loop/loop_lifetime.hpp"

// GTK and WebKit types, declared so that users of this header need no GTK headers.
using GtkWidget = struct _GtkWidget;
using WebKitWebView = struct _WebKitWebView;
using WebKitWebContext = struct _WebKitWebContext;
using GThreadPool = struct _GThreadPool;
using GdkPixbuf = struct _GdkPixbuf;

namespace brisko::shell::bridge {
class PageBridge;
}

namespace brisko::shell::gtk {

class DesktopHotkeys;
class TrayIndicator;
class IdleMemory;

// Told what happens, on the main thread; for measurements and the display tests.
class GtkShellObserver {
 public:
  virtual ~GtkShellObserver() = default;
  virtual void on_page_loaded(const std::string& label) = 0;
  virtual void on_command_answered(const std::string& label, const std::string& command,
                                   bool resolved) = 0;
  virtual void on_hotkey(const std::string& text, platform::HotkeyEventState state) = 0;
  virtual void on_window_focus(const std::string& label, bool focused) = 0;
  virtual void on_ready() = 0;
};

class GtkShell final : public platform::Shell {
 public:
  // Calls gtk_init; the calling thread becomes the main thread.
  GtkShell();
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;
  ~GtkShell() override;

  void set_observer(GtkShellObserver* observer) { observer_ = observer; }
  // The web view of a window, for the display tests; null when there is none. Main thread only.
  WebKitWebView* web_view(const std::string& label) const;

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
  std::optional<std::string> bound_trigger(const std::string& text) override;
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

  // Internal: the GTK and WebKit signal handlers (main thread).
  struct Window;
  class BridgeHost;
  [[nodiscard]] bridge::PageBridge& page_bridge() { return *bridge_; }
  [[nodiscard]] CoreCalls& core_calls() { return core_; }
  void on_close_requested(Window& window);
  void on_destroyed(Window& window);
  void on_focus(Window& window, bool focused);
  void on_page_loaded(Window& window);
  void on_composited_changed();
  [[nodiscard]] bool is_app_uri(const char* uri) const;
  [[nodiscard]] const std::string& app_origin() const { return app_origin_; }

 private:
  // Runs `work` on the main thread and waits for it; fails once the loop has ended.
  template <typename R>
  R call_on_main(std::function<R()> work);
  // Runs a call of the hotkey service where that service takes it.
  template <typename R>
  R call_hotkeys(std::function<R()> work);

  void push_task(GThreadPool* pool, std::function<void()> work);
  // Looks the window up on the main thread and acts on it; fails when there is none.
  platform::ShellStatus act_on_window(const std::string& label,
                                      const std::function<void(Window&)>& action);
  static GdkPixbuf* pixbuf_from(const platform::RgbaImage& image);

  Window* find_window(const std::string& label) const;
  [[nodiscard]] std::string page_uri(const std::string& page) const;
  void present(Window& window);
  void tell_surface(Window& window);
  void setup_web_context();
  void setup_page_bridge();
  static void forget_window(Window& window);

  LoopLifetime loop_;  // constructed first: the constructing thread is the main thread
  // Stopped first, at the loop's end or in the destructor: its work uses the rest.
  CoreCalls core_;
  platform::SystemClock clock_;
  platform::Folders folders_;
  GtkShellObserver* observer_ = nullptr;

  bool display_ok_ = false;
  std::optional<std::string> startup_failure_;
  std::uint32_t user_time_ = 0;   // X time of the hotkey event being handled, else 0
  std::string activation_token_;  // the portal's token for the hotkey event being handled
  std::string app_origin_;

  std::optional<platform::AppContext> context_;
  platform::AppHooks hooks_;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<IdleMemory> idle_memory_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  std::unique_ptr<BridgeHost> bridge_host_;
  std::unique_ptr<bridge::PageBridge> bridge_;
  std::unique_ptr<DesktopHotkeys> hotkeys_;
  std::unique_ptr<TrayIndicator> tray_;
  bool notify_ready_ = false;

  GThreadPool* workers_ = nullptr;
  GThreadPool* blocking_ = nullptr;
};

}  // namespace brisko::shell::gtk
