#pragma once

// System-wide hotkeys through RegisterHotKey on a window of the main thread. Windows reports a
// hotkey with one WM_HOTKEY when it is pressed and nothing when it is let go, and MOD_NOREPEAT
// keeps a held key from repeating it: every handler receives kPressed only, once per press.

#include <windows.h>

#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/shell.hpp"
#include "shell/accelerator/accelerator.hpp"

namespace brisko::shell::win32 {

struct VirtualKeyChord {
  UINT modifiers = 0;  // MOD_ALT, MOD_CONTROL, MOD_SHIFT, MOD_WIN
  UINT key = 0;        // a virtual-key code
  friend bool operator==(const VirtualKeyChord&, const VirtualKeyChord&) = default;
};

// The chord of a parsed hotkey text; "CommandOrControl" is the Control key here. Punctuation keys
// are named by their place on the US layout (VK_OEM_*), as Windows itself names them.
Result<VirtualKeyChord, std::string> chord_of(const Accelerator& accelerator);

class GlobalHotkeys {
 public:
  // `owner` receives the WM_HOTKEY messages and hands them to on_hotkey.
  explicit GlobalHotkeys(HWND owner) : owner_(owner) {}
  GlobalHotkeys(const GlobalHotkeys&) = delete;
  GlobalHotkeys& operator=(const GlobalHotkeys&) = delete;
  ~GlobalHotkeys() { unregister_all(); }

  platform::ShellStatus register_hotkey(const std::string& text, platform::HotkeyHandler handler);
  platform::ShellStatus unregister_hotkey(const std::string& text);
  void unregister_all();
  // A WM_HOTKEY of the owner: true when it was one of these hotkeys.
  bool on_hotkey(WPARAM id);

 private:
  struct Hotkey {
    int id = 0;
    std::string text;
    VirtualKeyChord chord;
    platform::HotkeyHandler handler;
  };

  HWND owner_;
  std::vector<Hotkey> hotkeys_;
  int next_id_ = 1;
};

}  // namespace brisko::shell::win32
