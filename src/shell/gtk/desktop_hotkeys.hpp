#pragma once

// The desktop's way of giving the program a system-wide hotkey: a key grab on an X11 display
// (X11Hotkeys), the desktop portal's global shortcuts on a Wayland one (PortalHotkeys). Built on
// the main thread, whose main loop delivers the hotkeys' events to their handlers. X11Hotkeys is
// main thread only. PortalHotkeys takes registering, unregistering and bound_trigger from one
// other thread too (one call at a time), so that its wait for the desktop's answer leaves the
// main loop running; unregister_all once no other call runs.

#include <optional>
#include <string>

#include "platform/shell.hpp"

namespace brisko::shell::gtk {

class DesktopHotkeys {
 public:
  DesktopHotkeys() = default;
  DesktopHotkeys(const DesktopHotkeys&) = delete;
  DesktopHotkeys& operator=(const DesktopHotkeys&) = delete;
  virtual ~DesktopHotkeys() = default;

  virtual platform::ShellStatus register_hotkey(const std::string& text,
                                                platform::HotkeyHandler handler) = 0;
  virtual platform::ShellStatus unregister_hotkey(const std::string& text) = 0;
  virtual void unregister_all() = 0;
  // Whether registering, unregistering and bound_trigger may be called on another thread than
  // the main one (PortalHotkeys); else the shell asks the main loop to make them.
  [[nodiscard]] virtual bool registers_off_main_thread() const { return false; }
  // See platform::HotkeyService::bound_trigger.
  [[nodiscard]] virtual std::optional<std::string> bound_trigger(
      const std::string& /*text*/) const {
    return std::nullopt;
  }
};

}  // namespace brisko::shell::gtk
