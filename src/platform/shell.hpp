#pragma once

// The seam between Brisko's core and the desktop. The core (src/app, src/bw, ...) talks to the
// platform only through these interfaces; src/shell/gtk implements them with GTK + WebKitGTK and
// src/shell/headless in memory for the tests and brisko-harness. Nothing here holds program logic.
//
// Threading: every operation may be called from any thread. Window operations called off the
// main thread are posted to the event loop and waited for. Handlers given to the shell (hotkey,
// tray menu, window events, page commands) and the setup hook are called one at a time, each to
// its end, in the order their events arrived: on a command thread of their own in the desktop
// backends, whose main thread meanwhile keeps answering the desktop, and on the loop's thread in
// the headless one.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/secret_string.hpp"
#include "platform/clock.hpp"
#include "platform/folders.hpp"
#include "platform/process_spawner.hpp"

namespace brisko::platform {

// Failures of the shell come back as the platform's own text.
using ShellStatus = Status<std::string>;

struct WindowSettings {
  std::string label;
  std::string page;  // embedded asset key, e.g. "index.html"
  std::string title;
  int inner_width = 0;  // logical pixels
  int inner_height = 0;
  bool resizable = false;
  bool decorations = true;
  bool transparent = false;  // window and web-view background
  bool always_on_top = false;
  bool shadow = true;
  bool centered = false;
  bool visible = true;  // created visible and focused unless told otherwise
  bool focusable = true;
};

enum class WindowEventKind { kCloseRequested, kDestroyed, kFocusChanged, kOther };

// Called where the handlers are (see Threading). For kCloseRequested, setting `refuse_close`
// keeps the window.
using WindowEventListener =
    std::function<void(const std::string& label, WindowEventKind kind, bool& refuse_close)>;

class WindowService {
 public:
  virtual ~WindowService() = default;
  [[nodiscard]] virtual bool window_exists(const std::string& label) = 0;
  // Fails when the label exists already, or the platform cannot build it.
  virtual ShellStatus build_window(const WindowSettings& settings) = 0;
  virtual Result<bool, std::string> is_visible(const std::string& label) = 0;
  virtual ShellStatus show_window(const std::string& label) = 0;
  virtual ShellStatus hide_window(const std::string& label) = 0;
  // Brings the window to the front with keyboard focus, even while another program has it.
  virtual ShellStatus focus_window(const std::string& label) = 0;
  virtual ShellStatus set_focusable(const std::string& label, bool focusable) = 0;
  virtual ShellStatus destroy_window(const std::string& label) = 0;
};

class EventService {
 public:
  virtual ~EventService() = default;
  // Sends a named event with a JSON payload (text, e.g. "null") to every window.
  virtual ShellStatus emit_to_all(const std::string& event, const std::string& payload_json) = 0;
};

struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, row-major RGBA
};

using TrayMenuHandler = std::function<void(const std::string& item_id)>;

class TrayService {
 public:
  virtual ~TrayService() = default;
  // One tray icon per process. `image` none: an icon without an image. An image the platform
  // cannot turn into a tray icon gives an icon without an image, not an error.
  virtual ShellStatus create_tray(const std::vector<TrayMenuItem>& items,
                                  const std::optional<RgbaImage>& image, bool menu_on_left_click,
                                  TrayMenuHandler handler) = 0;
  // Decodes an encoded PNG to 8-bit RGBA pixels, rows from the top.
  virtual Result<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> png) = 0;
  // The application's default window icon from the application context, when it has one.
  [[nodiscard]] virtual std::optional<RgbaImage> default_window_icon() const = 0;
};

enum class HotkeyEventState { kPressed, kReleased };
using HotkeyHandler = std::function<void(const std::string& hotkey, HotkeyEventState state)>;

class HotkeyService {
 public:
  virtual ~HotkeyService() = default;
  // Parses the accelerator text and grabs it system-wide; fails when it cannot be parsed or the
  // system refuses it (another program holds it).
  virtual ShellStatus register_hotkey(const std::string& text, HotkeyHandler handler) = 0;
  // Withdraws a registration; `text` is the registered text or the one bound_trigger gave.
  virtual ShellStatus unregister_hotkey(const std::string& text) = 0;
  // The trigger the desktop bound for a registered text when it chose another combination than
  // the one asked for (a Wayland desktop may), in the same notation; none otherwise.
  [[nodiscard]] virtual std::optional<std::string> bound_trigger(const std::string& /*text*/) {
    return std::nullopt;
  }
};

class NotificationService {
 public:
  virtual ~NotificationService() = default;
  // Hands a notification to the desktop; an error the service reports at once comes back.
  virtual ShellStatus notify(const std::string& title, const std::string& body) = 0;
};

class TaskRuntime {
 public:
  virtual ~TaskRuntime() = default;
  // An async task on a runtime worker thread.
  virtual void spawn(std::function<void()> task) = 0;
  // A job that may block (runs `bw`) on the blocking-task pool.
  virtual void spawn_blocking(std::function<void()> job) = 0;
  // Work for the main thread's event loop.
  virtual void post_to_main(std::function<void()> work) = 0;
};

// Where a page command's one reply or rejection goes. Replies and rejections are JSON texts; they
// may carry a copied secret, so they travel as SecretString.
class CommandResolver {
 public:
  virtual ~CommandResolver() = default;
  virtual void resolve(SecretString reply_json) = 0;
  virtual void reject(SecretString rejection_json) = 0;
};

struct CommandInvocation {
  std::string command;
  SecretString args_json;    // one JSON object; arguments may hold a master password
  std::string window_label;  // the calling web view's window
  std::shared_ptr<CommandResolver> resolver;
};

// Returns false when the command name is unknown; the shell then rejects with its own text.
using CommandHandler = std::function<bool(CommandInvocation invocation)>;

class ExitService {
 public:
  virtual ~ExitService() = default;
  // Asks the event loop to end with `code`; false when the request cannot reach it.
  virtual bool request_exit(int code) = 0;
  // Ends the process with `code` at once, after the platform's clean-up. For when request_exit
  // cannot reach the loop. Child processes still running are ended, then the C++ runtime's exit
  // handlers are the clean-up unless a backend with more to release overrides this.
  [[noreturn]] virtual void exit_now(int code) {
    stop_child_processes();
    std::exit(code);
  }
};

struct AppIdentity {
  std::string display_name;  // "Brisko"
  std::string version;       // "0.4.1"
  std::string identifier;    // reverse-domain; the per-user folders are named after it
};

// The application context: built once before the event loop runs (by the manifest's
// build_app_context) and handed to the shell whole. The core only passes it on, keeping a view of
// the tray image. A backend that needs more of the manifest (pages, grants) reads it there.
struct AppContext {
  AppIdentity identity;
  // Created by the shell, in this order, when its loop is ready and before the setup hook runs.
  std::vector<WindowSettings> configured_windows;
  std::optional<RgbaImage> default_window_icon;
  std::span<const std::uint8_t> tray_icon_png;  // embedded in the program
};

// What the core installs in the shell before the application is built.
struct AppHooks {
  CommandHandler command_handler;
  // Called once, where the handlers are, when the loop is ready and the configured windows exist.
  // An error is fatal: run_event_loop returns it and the process ends.
  std::function<ShellStatus()> setup;
  WindowEventListener window_event_listener;
};

class Shell : public WindowService,
              public EventService,
              public TrayService,
              public HotkeyService,
              public NotificationService,
              public TaskRuntime,
              public ExitService {
 public:
  [[nodiscard]] virtual Folders folders() const = 0;
  [[nodiscard]] virtual const Clock& clock() const = 0;
  // Builds the application from its context with the core's hooks installed. Called once, on the
  // main thread, before run_event_loop; an error is fatal.
  virtual ShellStatus build_app(AppContext context, AppHooks hooks) = 0;
  // Runs the event loop on the calling (main) thread: creates the configured windows, runs the
  // setup hook, then serves events until an exit is requested. Returns the requested exit code,
  // or the setup hook's error.
  virtual Result<int, std::string> run_event_loop() = 0;
};

}  // namespace brisko::platform
