/*
 * Grabs each registered hotkey on the X root window and turns the key events reaching GDK's
 * root-window filter into handler calls, beside helpers that ask the X server for its time and
 * input focus. register_hotkey parses the text, maps it to a keycode and an X mask, grabs it once
 * per lock variant and records a Grab. The filter is installed on the first registration and
 * removed in the destructor. Each grab's pressed flag pairs a press with its release.
 */
#include "shell/gtk/x11_hotkeys.hpp"

#include <algorithm>
#include <array>

#include "shell/accelerator/accelerator.hpp"

// Last: Xlib defines macros (Status, None, True, ...) that would clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace brisko::shell::gtk {
namespace {

// Num Lock is Mod2 on every common X keyboard map.
constexpr std::array<unsigned, 4> kLockVariants = {0U, LockMask, Mod2Mask, LockMask | Mod2Mask};
// Only these bits are compared on a press, so Caps Lock, Num Lock and other mod bits in the
// event's state do not stop a match.
constexpr unsigned kRelevantModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Null when GDK has no default display or it is not X11; register_hotkey and ungrab give up then.
Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return GDK_DISPLAY_XDISPLAY(display);
}

// Alt maps to Mod1 and Super to Mod4: Control with Super gives ControlMask | Mod4Mask.
unsigned x_modifiers(std::uint8_t modifiers) {
  unsigned mask = 0;
  if ((modifiers & kModShift) != 0) mask |= ShiftMask;
  if ((modifiers & kModControl) != 0) mask |= ControlMask;
  if ((modifiers & kModAlt) != 0) mask |= Mod1Mask;
  if ((modifiers & kModSuper) != 0) mask |= Mod4Mask;
  return mask;
}

}  // namespace

bool on_x11_display() { return x_display() != nullptr; }

std::uint32_t x11_server_time(GdkWindow* window) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return GDK_CURRENT_TIME;
  return gdk_x11_get_server_time(window);
}

bool x11_has_input_focus(GdkWindow* window) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return false;
  GdkDisplay* gdk_display = gdk_window_get_display(window);
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  const ::Window own = GDK_WINDOW_XID(window);
  // The windows on the way up may be destroyed meanwhile.
  gdk_x11_display_error_trap_push(gdk_display);
  ::Window at = 0;
  int revert_to = 0;
  XGetInputFocus(display, &at, &revert_to);
  bool inside = false;
  // Walks up from the focus window through its parents; a focus of None or PointerRoot counts as
  // outside.
  while (at != None && at != PointerRoot) {
    if (at == own) {
      inside = true;
      break;
    }
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    // A failed query, such as on a window destroyed meanwhile, ends the walk with the answer
    // false.
    if (XQueryTree(display, at, &root, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    if (at == root) break;
    at = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  return inside;
}

X11Hotkeys::X11Hotkeys(PressObserver on_press) : on_press_(std::move(on_press)) {}

X11Hotkeys::~X11Hotkeys() {
  unregister_all();
  if (filter_installed_) {
    gdk_window_remove_filter(gdk_get_default_root_window(),
                             reinterpret_cast<GdkFilterFunc>(&X11Hotkeys::filter), this);
  }
}

// Static trampoline for GDK's C filter: self is the pointer given to gdk_window_add_filter, and
// the int is a GdkFilterReturn.
int X11Hotkeys::filter(void* xevent, void* /*event*/, void* self) {
  return static_cast<X11Hotkeys*>(self)->handle(xevent);
}

// GDK_FILTER_REMOVE keeps a matched key event from GDK; other events continue to GDK's own
// handling.
int X11Hotkeys::handle(void* raw) {
  const auto* xevent = static_cast<const XEvent*>(raw);
  if (xevent->type != KeyPress && xevent->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = xevent->xkey;
  for (Grab& grab : grabs_) {
    if (grab.keycode != key.keycode) continue;
    if (xevent->type == KeyPress) {
      if ((key.state & kRelevantModifiers) != grab.modifiers) continue;
      // A held key repeats its press (auto-repeat is detectable, so no releases come between):
      // only the first one counts.
      if (grab.pressed) return GDK_FILTER_REMOVE;
      grab.pressed = true;
      // Copies: the handler may unregister this very hotkey.
      const std::string text = grab.text;
      const platform::HotkeyHandler handler = grab.handler;
      // The observer gets the event's server time on presses only, before the handler.
      if (on_press_) on_press_(static_cast<std::uint32_t>(key.time));
      handler(text, platform::HotkeyEventState::kPressed);
      return GDK_FILTER_REMOVE;
    }
    // Matched on the keycode alone: the modifiers may be let go first.
    if (!grab.pressed) continue;
    grab.pressed = false;
    const std::string text = grab.text;
    const platform::HotkeyHandler handler = grab.handler;
    handler(text, platform::HotkeyEventState::kReleased);
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

platform::ShellStatus X11Hotkeys::register_hotkey(const std::string& text,
                                                  platform::HotkeyHandler handler) {
  Display* display = x_display();
  if (display == nullptr) return Failure{std::string("global hotkeys need an X11 display")};
  auto parsed = parse_accelerator(text);
  if (!parsed) return Failure{parsed.error()};
  // A key name X does not know, or one no keycode on this keyboard produces, is refused before any
  // grab.
  const KeySym keysym = XStringToKeysym(parsed->keysym.c_str());
  if (keysym == NoSymbol) return Failure{"hotkey \"" + text + "\" names an unknown key"};
  const unsigned keycode = XKeysymToKeycode(display, keysym);
  if (keycode == 0) return Failure{"hotkey \"" + text + "\" names a key this keyboard lacks"};
  const unsigned modifiers = x_modifiers(parsed->modifiers);
  // Duplicates are judged by keycode and X mask, so two spellings of one combination count as one
  // hotkey.
  for (const Grab& grab : grabs_) {
    if (grab.keycode == keycode && grab.modifiers == modifiers) {
      return Failure{"hotkey \"" + text + "\" is registered already"};
    }
  }

  // Installed once and kept even if this grab fails; detectable auto-repeat means a held key
  // repeats its press without releases between, which the pressed flag relies on.
  if (!filter_installed_) {
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    gdk_window_add_filter(gdk_get_default_root_window(),
                          reinterpret_cast<GdkFilterFunc>(&X11Hotkeys::filter), this);
    filter_installed_ = true;
  }
  GdkDisplay* gdk_display = gdk_display_get_default();
  const Window root = DefaultRootWindow(display);
  gdk_x11_display_error_trap_push(gdk_display);
  // With ControlMask this grabs Control, Control|Lock, Control|Mod2 and Control|Lock|Mod2.
  for (unsigned lock : kLockVariants) {
    XGrabKey(display, static_cast<int>(keycode), modifiers | lock, root, False, GrabModeAsync,
             GrabModeAsync);
  }
  // XSync makes the server's errors for these grabs arrive before the trap is popped, so the pop
  // reports them.
  XSync(display, False);
  if (gdk_x11_display_error_trap_pop(gdk_display) != 0) {
    // Another client holds the combination (BadAccess): release whatever part was granted.
    ungrab(Grab{text, keycode, modifiers, {}, false});
    return Failure{"hotkey \"" + text + "\" is held by another program"};
  }
  // Recorded only when all four variants were granted.
  grabs_.push_back(Grab{text, keycode, modifiers, std::move(handler), false});
  return Done{};
}

// Errors from variants never granted are swallowed by the trap.
void X11Hotkeys::ungrab(const Grab& grab) const {
  Display* display = x_display();
  if (display == nullptr) return;
  GdkDisplay* gdk_display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk_display);
  for (unsigned lock : kLockVariants) {
    XUngrabKey(display, static_cast<int>(grab.keycode), grab.modifiers | lock,
               DefaultRootWindow(display));
  }
  XSync(display, False);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

platform::ShellStatus X11Hotkeys::unregister_hotkey(const std::string& text) {
  const auto it = std::find_if(grabs_.begin(), grabs_.end(),
                               [&](const Grab& grab) { return grab.text == text; });
  // Found only by the exact text it was registered with; another spelling of the same combination
  // is not found.
  if (it == grabs_.end()) return Failure{"hotkey \"" + text + "\" is not registered"};
  ungrab(*it);
  grabs_.erase(it);
  return Done{};
}

void X11Hotkeys::unregister_all() {
  for (const Grab& grab : grabs_) ungrab(grab);
  grabs_.clear();
}

}  // namespace brisko::shell::gtk
