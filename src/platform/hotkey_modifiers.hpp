#pragma once

// The modifier names a hotkey text may use, compared without regard to ASCII case, and the key
// each one holds down. The check of a saved hotkey and both shells' parsers read this one list.

#include <array>
#include <optional>
#include <string_view>

#include "core/text.hpp"

namespace brisko::platform {

enum class HotkeyModifier { kShift, kControl, kAlt, kSuper };

struct HotkeyModifierName {
  std::string_view name;
  HotkeyModifier modifier;
};

inline constexpr std::array<HotkeyModifierName, 11> kHotkeyModifierNames = {{
    {"shift", HotkeyModifier::kShift},
    {"ctrl", HotkeyModifier::kControl},
    {"control", HotkeyModifier::kControl},
    {"commandorcontrol", HotkeyModifier::kControl},
    {"cmdorctrl", HotkeyModifier::kControl},
    {"alt", HotkeyModifier::kAlt},
    {"option", HotkeyModifier::kAlt},
    {"super", HotkeyModifier::kSuper},
    {"meta", HotkeyModifier::kSuper},
    {"cmd", HotkeyModifier::kSuper},
    {"command", HotkeyModifier::kSuper},
}};

// The modifier `token` names, or none when it names a key.
inline std::optional<HotkeyModifier> hotkey_modifier_of(std::string_view token) {
  for (const auto& [name, modifier] : kHotkeyModifierNames) {
    if (equals_ignore_ascii_case(token, name)) return modifier;
  }
  return std::nullopt;
}

}  // namespace brisko::platform
