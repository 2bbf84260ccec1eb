#pragma once

// The modifier names a hotkey text may use, compared without regard to ASCII case, and the key
// each one holds down. The check of a saved hotkey and both shells' parsers read this one list,
// which is written from the same facts the settings page reads to show a hotkey.

#include <optional>
#include <string_view>

#include "core/text.hpp"
#include "platform/hotkey_modifier_names.hpp"

namespace brisko::platform {

// The modifier `token` names, or none when it names a key.
inline std::optional<HotkeyModifier> hotkey_modifier_of(std::string_view token) {
  for (const auto& [name, modifier] : kHotkeyModifierNames) {
    if (equals_ignore_ascii_case(token, name)) return modifier;
  }
  return std::nullopt;
}

}  // namespace brisko::platform
