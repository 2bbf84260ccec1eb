#pragma once

// System-wide hotkeys on Wayland, through the desktop portal's global shortcuts
// (org.freedesktop.portal.GlobalShortcuts): one portal session per hotkey, holding one shortcut
// whose preferred trigger is the hotkey. The desktop may ask the person first, bind another
// trigger or refuse. Activated and Deactivated reach the handler on the main loop as pressed and
// released.
//
// The portal answers each request with a Response signal, possibly after a dialog. Registering
// waits for that answer on a main context of its own, pushed as the thread-default context of the
// registering thread, so that only the portal's answer is dispatched there meanwhile; the main
// loop, where the shortcuts' own signals arrive, keeps running on the main thread.
//
// Threads: register_hotkey, unregister_hotkey and bound_trigger may be called from one thread
// other than the main thread (never two calls at once); unregister_all from any thread once no
// other call runs. The signal handlers run on the main thread, which owns the default main
// context while the service is built.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "shell/gtk/desktop_hotkeys.hpp"

using GDBusConnection = struct _GDBusConnection;
using GMainContext = struct _GMainContext;
using GVariant = struct _GVariant;
using GError = struct _GError;

namespace brisko::shell::gtk {

class PortalHotkeys final : public DesktopHotkeys {
 public:
  // Called on the main thread before each pressed handler, with the activation token the desktop
  // sent along with Activated (empty when it sent none).
  using PressObserver = std::function<void(const std::string& activation_token)>;
  struct Options {
    // The desktop entry's name without ".desktop", registered with the portal's host registry
    // where it has one.
    std::string app_id;
    // How long a request may wait for its answer: the desktop may show a dialog first.
    std::chrono::milliseconds answer_deadline{std::chrono::minutes(2)};
  };

  // Connects to the session bus and asks for the interface's version; without the interface
  // every registration fails. Built on the main thread.
  PortalHotkeys(Options options, PressObserver on_press);
  PortalHotkeys(const PortalHotkeys&) = delete;
  PortalHotkeys& operator=(const PortalHotkeys&) = delete;
  ~PortalHotkeys() override;

  platform::ShellStatus register_hotkey(const std::string& text,
                                        platform::HotkeyHandler handler) override;
  platform::ShellStatus unregister_hotkey(const std::string& text) override;
  void unregister_all() override;
  [[nodiscard]] bool registers_off_main_thread() const override { return true; }
  [[nodiscard]] std::optional<std::string> bound_trigger(const std::string& text) const override;

  // The interface's version; 0 when the session bus offers no global shortcuts.
  [[nodiscard]] std::uint32_t version() const { return version_; }

 private:
  struct Binding;
  struct Answer;
  struct Session {
    std::string path;
    // What the desktop bound when it did so on creating the session; none when it left that to
    // BindShortcuts.
    std::optional<Result<std::string, std::string>> bound;
  };

  GVariant* call(const std::string& path, const char* interface, const char* method,
                 GVariant* parameters, const char* reply_type, GError** error) const;
  std::string next_token();
  // The session token for a new session: the same one each start, so that a desktop that names
  // its record of the shortcut after it finds that record again.
  std::string session_token() const;
  // Starts a request with `start` (which returns the method's reply, the request's handle) and
  // waits for its Response.
  Result<Answer, std::string> await_request(const std::string& token,
                                            const std::function<GVariant*(GError**)>& start);
  // Iterates the private context until `done` or the deadline; false at the deadline.
  bool wait_for(const bool& done);
  Result<Session, std::string> create_session(const std::string& trigger);
  Result<std::string, std::string> bind(const std::string& session, const std::string& trigger);
  Result<std::string, std::string> configure(const std::string& session);
  void close(const std::string& session);
  // With the lock held.
  Binding* find(const std::string& text, bool withdrawn) const;

  void on_shortcut_signal(const char* member, GVariant* parameters);
  void on_session_closed(const char* path);

  Options options_;
  PressObserver on_press_;
  GDBusConnection* bus_ = nullptr;
  GMainContext* context_ = nullptr;  // where requests wait for their answers
  std::string sender_;               // the bus's unique name as request paths spell it
  std::uint32_t version_ = 0;
  std::uint64_t tokens_ = 0;
  std::vector<unsigned> subscriptions_;
  // Shared between the registering thread and the signal handlers on the main thread; never held
  // while waiting for the desktop or calling a handler.
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Binding>> bindings_;
  // The session a registration is making, and whether the desktop closed it meanwhile: its
  // Closed may come before the registration has added its binding.
  std::string pending_session_;
  bool pending_closed_ = false;
};

}  // namespace brisko::shell::gtk
