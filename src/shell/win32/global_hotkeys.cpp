/*
 * Turns accelerator text into a Win32 modifier set and virtual key, then registers each chord with
 * RegisterHotKey under a fresh id on the owner window. Id, text, chord and handler are stored
 * together, so a WM_HOTKEY id leads back to its handler. Duplicates are found by comparing chords,
 * not texts, so two texts that parse to one chord are the same hotkey. Unregistering parses the
 * text again and finds the entry by its chord.
 */
#include "shell/win32/global_hotkeys.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/windows/wide_text.hpp"

namespace brisko::shell::win32 {

namespace {

// The X keysym names the accelerator parser gives, and the virtual key of each.
constexpr std::array<std::pair<std::string_view, UINT>, 28> kNamedKeys = {{
    {"space", VK_SPACE},       {"Return", VK_RETURN},      {"Tab", VK_TAB},
    {"Escape", VK_ESCAPE},     {"BackSpace", VK_BACK},     {"Delete", VK_DELETE},
    {"Insert", VK_INSERT},     {"Home", VK_HOME},          {"End", VK_END},
    {"Prior", VK_PRIOR},       {"Next", VK_NEXT},          {"Up", VK_UP},
    {"Down", VK_DOWN},         {"Left", VK_LEFT},          {"Right", VK_RIGHT},
    {"comma", VK_OEM_COMMA},   {"period", VK_OEM_PERIOD},  {"slash", VK_OEM_2},
    {"backslash", VK_OEM_5},   {"minus", VK_OEM_MINUS},    {"equal", VK_OEM_PLUS},
    {"semicolon", VK_OEM_1},   {"apostrophe", VK_OEM_7},   {"grave", VK_OEM_3},
    {"bracketleft", VK_OEM_4}, {"bracketright", VK_OEM_6}, {"Print", VK_SNAPSHOT},
    {"Caps_Lock", VK_CAPITAL},
}};

// Named keys are tried first, then letters, digits and function keys. For example, "b" gives 'A' +
// 1, the virtual key of B, because letter keys use their upper-case ASCII code.
std::optional<UINT> virtual_key_of(std::string_view keysym) {
  for (const auto& [name, key] : kNamedKeys) {
    if (keysym == name) return key;
  }
  if (keysym == "Num_Lock") return VK_NUMLOCK;
  if (keysym == "Scroll_Lock") return VK_SCROLL;
  if (keysym.size() == 1 && keysym[0] >= 'a' && keysym[0] <= 'z') {
    return static_cast<UINT>('A' + (keysym[0] - 'a'));
  }
  if (keysym.size() == 1 && keysym[0] >= '0' && keysym[0] <= '9') {
    // Digit keys' virtual codes equal their ASCII characters, so "7" gives '7'.
    return static_cast<UINT>(keysym[0]);
  }
  // The parser names function keys F1 to F24 only.
  if (keysym.size() >= 2 && keysym.size() <= 3 && keysym[0] == 'F') {
    // Reads the digits after F: "F12" gives 12 and so VK_F1 + 11, which is VK_F12. "F0", "F25" and
    // "Fx" give no key.
    int number = 0;
    for (const char digit : keysym.substr(1)) {
      if (digit < '0' || digit > '9') return std::nullopt;
      number = number * 10 + (digit - '0');
    }
    if (number >= 1 && number <= 24) return static_cast<UINT>(VK_F1 + number - 1);
  }
  return std::nullopt;
}

}  // namespace

Result<VirtualKeyChord, std::string> chord_of(const Accelerator& accelerator) {
  VirtualKeyChord chord;
  // Each flag of the parsed accelerator maps to one MOD_* bit; Control with Shift gives
  // MOD_CONTROL | MOD_SHIFT.
  if ((accelerator.modifiers & kModShift) != 0) chord.modifiers |= MOD_SHIFT;
  if ((accelerator.modifiers & kModControl) != 0) chord.modifiers |= MOD_CONTROL;
  if ((accelerator.modifiers & kModAlt) != 0) chord.modifiers |= MOD_ALT;
  if ((accelerator.modifiers & kModSuper) != 0) chord.modifiers |= MOD_WIN;
  const auto key = virtual_key_of(accelerator.keysym);
  if (!key) return Failure{"no key of this keyboard is \"" + accelerator.keysym + "\""};
  chord.key = *key;
  return chord;
}

platform::ShellStatus GlobalHotkeys::register_hotkey(const std::string& text,
                                                     platform::HotkeyHandler handler) {
  auto parsed = parse_accelerator(text);
  if (!parsed) return Failure{parsed.error()};
  auto chord = chord_of(parsed.value());
  if (!chord) return Failure{chord.error()};
  // Compared by chord, so a second text that parses to an already held chord is refused here.
  const bool held = std::any_of(hotkeys_.begin(), hotkeys_.end(), [&](const Hotkey& hotkey) {
    return hotkey.chord == chord.value();
  });
  if (held) return Failure{"hotkey \"" + text + "\" is registered already"};
  // Ids start at 1 and are never reused, so a late WM_HOTKEY for a removed id matches nothing. The
  // id is used up even when the registration below fails.
  const int id = next_id_++;
  // MOD_NOREPEAT is added only for the call: the stored chord keeps the bare modifiers, so chord
  // comparisons ignore it.
  if (RegisterHotKey(owner_, id, chord.value().modifiers | MOD_NOREPEAT, chord.value().key) ==
      FALSE) {
    // ERROR_HOTKEY_ALREADY_REGISTERED: another program holds it.
    return Failure{"hotkey \"" + text +
                   "\" cannot be registered: " + platform::windows::system_message(GetLastError())};
  }
  hotkeys_.push_back(Hotkey{id, text, chord.value(), std::move(handler)});
  return Done{};
}

platform::ShellStatus GlobalHotkeys::unregister_hotkey(const std::string& text) {
  auto parsed = parse_accelerator(text);
  if (!parsed) return Failure{parsed.error()};
  auto chord = chord_of(parsed.value());
  if (!chord) return Failure{chord.error()};
  // Found by chord, as in the duplicate check, so any text that parses to the registered chord
  // removes it.
  const auto it = std::find_if(hotkeys_.begin(), hotkeys_.end(),
                               [&](const Hotkey& hotkey) { return hotkey.chord == chord.value(); });
  if (it == hotkeys_.end()) return Failure{"hotkey \"" + text + "\" is not registered"};
  UnregisterHotKey(owner_, it->id);
  hotkeys_.erase(it);
  return Done{};
}

void GlobalHotkeys::unregister_all() {
  // next_id_ is left as it is, so ids given after a clear still never repeat an earlier one.
  for (const Hotkey& hotkey : hotkeys_) UnregisterHotKey(owner_, hotkey.id);
  hotkeys_.clear();
}

bool GlobalHotkeys::on_hotkey(WPARAM id) {
  const auto it = std::find_if(hotkeys_.begin(), hotkeys_.end(), [&](const Hotkey& hotkey) {
    return static_cast<WPARAM>(hotkey.id) == id;
  });
  // False when no entry has this id, for example one unregistered before its message was handled.
  if (it == hotkeys_.end()) return false;
  // A copy: the handler may unregister this very hotkey (a recording replaces it).
  const std::string text = it->text;
  const platform::HotkeyHandler handler = it->handler;
  // An entry with an empty handler still claims the message: true is returned without a call.
  if (handler) handler(text, platform::HotkeyEventState::kPressed);
  return true;
}

}  // namespace brisko::shell::win32
