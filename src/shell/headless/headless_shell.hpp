#pragma once

// An in-memory desktop for the tests and brisko-harness: windows are records, the tray and the
// hotkeys are lists, notifications are collected, the clock moves only when told. Every
// operation is recorded so a test can read what the core did, in order. Tasks run on real threads
// so the core's concurrency is exercised as on the desktop; the main thread is whoever calls
// run_event_loop.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.hpp"
#include "platform/shell.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "shell/headless/thread_pool.hpp"

namespace brisko::shell::headless {

struct WindowRecord {
  platform::WindowSettings settings;  // inner_width and inner_height follow the page's resizes
  bool visible = false;
  bool focusable = true;
  bool focused = false;
  bool maximized = false;
};

struct NotificationRecord {
  std::string title;
  std::string body;
};

struct EventRecord {
  std::string event;
  std::string payload_json;
};

// Told about what a desktop user could see, as it happens, from whichever thread acts.
class ShellObserver {
 public:
  virtual ~ShellObserver() = default;
  virtual void on_event(const EventRecord& event) = 0;
  // The setup hook succeeded; the loop now serves requests.
  virtual void on_ready() = 0;
  // A script the bridge runs in the window's page, in the order the page runs them; a reply may
  // carry a copied secret.
  virtual void on_page_script(const std::string& /*label*/, const SecretString& /*script*/) {}
};

class HeadlessShell final : public platform::Shell {
 public:
  // `env` reads the environment for the folders (defaults to the process environment).
  using EnvReader = std::function<std::optional<std::string>(const std::string& name)>;
  explicit HeadlessShell(EnvReader env = {});
  HeadlessShell(const HeadlessShell&) = delete;
  HeadlessShell& operator=(const HeadlessShell&) = delete;
  ~HeadlessShell() override;

  void set_observer(ShellObserver* observer);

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
  // platform::Shell
  [[nodiscard]] platform::Folders folders() const override;
  [[nodiscard]] const platform::Clock& clock() const override { return clock_; }
  platform::ShellStatus build_app(platform::AppContext context, platform::AppHooks hooks) override;
  Result<int, std::string> run_event_loop() override;

  // --- The desktop's side, called on the main thread (inside a request) ---

  // A page command from the page in window `window_label`; an unknown name is rejected with
  // bridge::unknown_command_text.
  void invoke(std::string command, SecretString args_json, std::string window_label,
              std::shared_ptr<platform::CommandResolver> resolver);
  // Fires the first registered hotkey; none when no hotkey is registered.
  std::optional<std::string> press_hotkey(platform::HotkeyEventState state);
  // A tray menu pick (ignored while there is no tray).
  void pick_tray_item(const std::string& id);
  // A window event from the desktop. A close request the listener does not refuse destroys the
  // window, which is then reported destroyed. Returns whether the window closed.
  bool deliver_window_event(const std::string& label, platform::WindowEventKind kind);

  // The window's page speaks the page protocol: it (re)loads, then posts messages; what the
  // bridge runs in it is recorded (page_scripts). A load ends the replies to the load before.
  void load_page(const std::string& label);
  void post_page_message(const std::string& label, bridge::PageMessage message);

  // --- The loop ---

  // Work from the desktop or the harness for the main thread; not counted as a core task.
  void post_request(std::function<void()> request);
  // On the main thread: runs the work the core posts until no task the core started is running.
  void wait_idle();
  // Ends the loop without an exit request of the core (the harness's input ended), once every
  // request posted before has been taken; tasks still running then finish as on any loop end.
  void stop_loop(int code);

  // --- Test controls, any thread ---
  platform::ManualClock& manual_clock() { return clock_; }
  // The hotkey service refuses these texts from now on (ASCII case aside).
  void set_refused_hotkeys(std::vector<std::string> texts);
  void set_notification_failure(std::optional<std::string> error_text);
  // Sending an event to the windows fails with this text; none heals it.
  void set_event_failure(std::optional<std::string> error_text);
  // Building a window with this label fails; none heals every label.
  void set_window_build_failure(std::optional<std::string> label);
  void set_tray_failure(std::optional<std::string> error_text);

  // --- What happened, any thread ---
  [[nodiscard]] std::vector<std::pair<std::string, WindowRecord>> windows()
      const;  // creation order
  [[nodiscard]] std::optional<WindowRecord> window(const std::string& label) const;
  [[nodiscard]] std::vector<std::string> hotkeys() const;  // registered now, in order
  [[nodiscard]] std::vector<platform::TrayMenuItem> tray_items() const;
  [[nodiscard]] std::optional<platform::RgbaImage> tray_image() const;
  [[nodiscard]] bool tray_opens_on_left_click() const;
  [[nodiscard]] std::vector<NotificationRecord> notifications() const;
  [[nodiscard]] std::vector<EventRecord> events() const;
  [[nodiscard]] std::optional<int> exit_requested() const;
  // The scripts run in the window's page, in order (replies may carry copied secrets).
  [[nodiscard]] std::vector<SecretString> page_scripts(const std::string& label) const;
  [[nodiscard]] std::optional<SecretString> clipboard() const;
  [[nodiscard]] std::vector<std::string> opened_urls() const;
  [[nodiscard]] bool launches_at_login() const;

 private:
  struct Hotkey {
    std::string text;
    platform::HotkeyHandler handler;
  };
  struct Tray {
    std::vector<platform::TrayMenuItem> items;
    std::optional<platform::RgbaImage> image;
    bool menu_on_left_click = false;
    platform::TrayMenuHandler handler;
  };

  class BridgeHost;

  void task_started();
  void task_ended();
  std::vector<std::pair<std::string, WindowRecord>>::iterator find_window(const std::string& label);
  // The next work for the main thread, or none; called with the mutex held.
  std::function<void()> next_main_work(bool requests_too);

  EnvReader env_;
  platform::ManualClock clock_;
  ShellObserver* observer_ = nullptr;

  mutable std::mutex mutex_;  // guards everything below but the pools
  std::optional<platform::AppContext> context_;
  platform::AppHooks hooks_;
  std::vector<std::pair<std::string, WindowRecord>> windows_;
  std::vector<Hotkey> hotkeys_;
  std::vector<std::string> refused_hotkeys_;
  std::optional<Tray> tray_;
  std::optional<std::string> tray_failure_;
  std::vector<NotificationRecord> notifications_;
  std::optional<std::string> notification_failure_;
  std::optional<std::string> event_failure_;
  std::set<std::string> window_build_failures_;
  std::vector<EventRecord> events_;
  std::map<std::string, std::vector<SecretString>> page_scripts_;
  std::optional<SecretString> clipboard_;
  std::vector<std::string> opened_urls_;
  bool autostart_ = false;

  // The page bridge, built with the app; main thread, but for the core's events (any thread):
  // hence a lock of its own, taken before mutex_ and held across the bridge's calls.
  std::recursive_mutex bridge_mutex_;
  std::unique_ptr<BridgeHost> bridge_host_;
  std::unique_ptr<bridge::PageBridge> bridge_;

  std::condition_variable main_ready_;
  std::deque<std::function<void()>> core_work_;  // posted by the core; counted in flight
  std::deque<std::function<void()>> requests_;   // from the desktop / harness
  std::size_t in_flight_ = 0;
  bool loop_running_ = false;
  bool loop_ended_ = false;
  std::optional<int> exit_code_;
  std::optional<int> stop_code_;  // stop_loop was called: end when no request is left
  std::optional<int> requested_exit_;

  ThreadPool workers_{8};
  ThreadPool blocking_{64};
};

}  // namespace brisko::shell::headless
