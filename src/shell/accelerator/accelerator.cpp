/*
 * Parses a hotkey text such as "Ctrl+Shift+P". It splits the text at each '+', trims and
 * lower-cases each part, and sorts the part into a modifier bit or the single key. modifier_of
 * maps the platform's modifier names onto Modifier bits. keysym_of maps a key name onto an X
 * keysym name through a table, then single letters and digits, then F1 to F24. The first bad part
 * ends parsing with a message that quotes the whole text.
 */
#include "shell/accelerator/accelerator.hpp"

#include <array>
#include <optional>
#include <utility>

#include "core/text.hpp"
#include "platform/hotkey_modifiers.hpp"

namespace brisko::shell {
namespace {

// None when the platform does not know the name. The switch covers every HotkeyModifier value, and
// the last return is reached only for a value outside the enum.
std::optional<std::uint8_t> modifier_of(const std::string& token) {
  const auto modifier = platform::hotkey_modifier_of(token);
  if (!modifier) return std::nullopt;
  switch (*modifier) {
    case platform::HotkeyModifier::kShift:
      return kModShift;
    case platform::HotkeyModifier::kControl:
      return kModControl;
    case platform::HotkeyModifier::kAlt:
      return kModAlt;
    case platform::HotkeyModifier::kSuper:
      return kModSuper;
  }
  return std::nullopt;
}

// Key names (lower-cased) as the W3C key codes and common spellings write them, and the X keysym
// each stands for.
std::optional<std::string> keysym_of(const std::string& token) {
  // Tokens arrive lower-cased, so the names here are lower-case, while the keysym names keep X's
  // own case, such as "Return" and "Prior".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 48> kNamed = {{
      {"space", "space"},
      {"enter", "Return"},
      {"return", "Return"},
      {"tab", "Tab"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"del", "Delete"},
      {"insert", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "Prior"},
      {"pagedown", "Next"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"arrowup", "Up"},
      {"arrowdown", "Down"},
      {"arrowleft", "Left"},
      {"arrowright", "Right"},
      {"comma", "comma"},
      {",", "comma"},
      {"period", "period"},
      {".", "period"},
      {"slash", "slash"},
      {"/", "slash"},
      {"backslash", "backslash"},
      {"\\", "backslash"},
      {"minus", "minus"},
      {"-", "minus"},
      {"equal", "equal"},
      {"=", "equal"},
      {"semicolon", "semicolon"},
      {";", "semicolon"},
      {"quote", "apostrophe"},
      {"'", "apostrophe"},
      {"backquote", "grave"},
      {"`", "grave"},
      {"bracketleft", "bracketleft"},
      {"[", "bracketleft"},
      {"bracketright", "bracketright"},
      {"]", "bracketright"},
      {"printscreen", "Print"},
      {"capslock", "Caps_Lock"},
      {"numlock", "Num_Lock"},
      {"scrolllock", "Scroll_Lock"},
  }};
  for (const auto& [name, keysym] : kNamed) {
    if (token == name) return std::string(keysym);
  }
  // A single letter or digit, also in the W3C forms "KeyP" and "Digit5".
  std::string_view key = token;
  // "keyp" becomes "p" and "digit5" becomes "5". "key5" and "digitq" pass too. The exact length
  // checks leave longer tokens such as "keyboard" unchanged.
  if (key.size() == 4 && key.starts_with("key")) key.remove_prefix(3);
  if (key.size() == 6 && key.starts_with("digit")) key.remove_prefix(5);
  if (key.size() == 1 && ((key[0] >= 'a' && key[0] <= 'z') || (key[0] >= '0' && key[0] <= '9'))) {
    return std::string(key);
  }
  // Function keys F1 to F24.
  if (token.size() >= 2 && token.size() <= 3 && token[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < token.size(); ++i) {
      if (token[i] < '0' || token[i] > '9') return std::nullopt;
      n = n * 10 + (token[i] - '0');
    }
    // "f12" traces n = 1, then n = 12, giving "F12". The check on token[1] rejects a leading zero
    // such as "f05", and the range check rejects "f0" and "f25".
    if (n >= 1 && n <= 24 && token[1] != '0') return "F" + std::to_string(n);
  }
  return std::nullopt;
}

}  // namespace

Result<Accelerator, std::string> parse_accelerator(std::string_view text) {
  Accelerator out;
  bool have_key = false;
  std::size_t start = 0;
  // Each pass takes the text up to the next '+' or the end. A trailing '+' leaves an empty last
  // part, so "Ctrl+" fails, and '+' itself can never be the key.
  for (;;) {
    const std::size_t plus = text.find('+', start);
    const std::string_view raw =
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    const std::string token = ascii_lowercase(trim_unicode(raw));
    if (token.empty()) return Failure{"hotkey \"" + std::string(text) + "\" has an empty part"};
    // Bits are OR'ed in, so a repeated modifier as in "Shift+Shift+P" is accepted, and modifiers
    // may also follow the key.
    if (auto bit = modifier_of(token)) {
      out.modifiers = static_cast<std::uint8_t>(out.modifiers | *bit);
    } else if (have_key) {
      return Failure{"hotkey \"" + std::string(text) + "\" names more than one key"};
    } else if (auto keysym = keysym_of(token)) {
      out.keysym = *keysym;
      have_key = true;
    } else {
      return Failure{"hotkey \"" + std::string(text) + "\" has an unknown key \"" +
                     std::string(trim_unicode(raw)) + "\""};
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Reached by modifiers alone, such as "Ctrl+Shift".
  if (!have_key) return Failure{"hotkey \"" + std::string(text) + "\" names no key"};
  return out;
}

}  // namespace brisko::shell
