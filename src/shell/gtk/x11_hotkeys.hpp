#pragma once

// System-wide hotkeys on X11: a grab of the key with its modifiers on the root window, once for
// every combination of the lock modifiers (Caps Lock, Num Lock), so the hotkey works whatever
// their state. Presses and releases arrive through a GDK event filter on the main thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/shell.hpp"
#include "shell/gtk/desktop_hotkeys.hpp"

using GdkWindow = struct _GdkWindow;

namespace brisko::shell::gtk {

// Whether GDK draws on an X11 display, where the key grab works.
bool on_x11_display();

// The X server's current time, for focus requests made outside an input event.
std::uint32_t x11_server_time(GdkWindow* window);

// Whether the X server's input focus is on the window or inside it, whatever GDK's own account
// of the focus says.
bool x11_has_input_focus(GdkWindow* window);

class X11Hotkeys final : public DesktopHotkeys {
 public:
  // Called on the main thread before each handler runs, with the X event's time.
  using PressObserver = std::function<void(std::uint32_t x_time)>;

  explicit X11Hotkeys(PressObserver on_press);
  X11Hotkeys(const X11Hotkeys&) = delete;
  X11Hotkeys& operator=(const X11Hotkeys&) = delete;
  ~X11Hotkeys() override;

  platform::ShellStatus register_hotkey(const std::string& text,
                                        platform::HotkeyHandler handler) override;
  platform::ShellStatus unregister_hotkey(const std::string& text) override;
  void unregister_all() override;

 private:
  struct Grab {
    std::string text;
    unsigned keycode = 0;
    unsigned modifiers = 0;  // X modifier mask
    platform::HotkeyHandler handler;
    bool pressed = false;
  };
  static int filter(void* xevent, void* event, void* self);
  int handle(void* xevent);
  void ungrab(const Grab& grab) const;

  PressObserver on_press_;
  std::vector<Grab> grabs_;
  bool filter_installed_ = false;
};

}  // namespace brisko::shell::gtk
