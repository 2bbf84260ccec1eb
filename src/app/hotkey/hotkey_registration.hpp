#pragma once

// The rule a hotkey text must meet and its registration with the two built-in fallbacks.

#include <optional>
#include <string>
#include <string_view>

#include "app/hotkey/hotkey_state.hpp"
#include "app/preferences/user_preferences.hpp"
#include "core/result.hpp"
#include "platform/shell.hpp"

namespace brisko {

inline constexpr std::string_view HOTKEY_RULE_ERROR =
    "Hotkey must include at least two modifier keys and one non-modifier key.";

// "alt", "ctrl", "shift", ... compared after lower-casing ASCII letters only.
bool is_modifier_token(std::string_view token);

// At least three "+"-separated tokens (each trimmed, empty ones dropped), at least two of them
// modifiers and at least one not; else HOTKEY_RULE_ERROR.
Status<std::string> validate_hotkey(std::string_view text);

// Tries the preferred text (trimmed, when something is left), then DEFAULT_HOTKEY, then
// SECOND_DEFAULT_HOTKEY, each only once ignoring ASCII case (first spelling wins), skipping texts
// that fail validate_hotkey; returns the first text the service registered, as it stood in the
// list, or none. Registers at most one hotkey and withdraws none; reports nothing.
std::optional<std::string> register_hotkey_with_fallbacks(platform::HotkeyService& service,
                                                          std::optional<std::string> preferred,
                                                          platform::HotkeyHandler handler);

// Set-up's registration: the saved preference (copied under the preferences lock, which is then
// released) with fallbacks, the outcome stored as current_hotkey. Returns the outcome.
std::optional<std::string> register_saved_hotkey(PreferencesState& preferences,
                                                 HotkeyState& hotkeys,
                                                 platform::HotkeyService& service,
                                                 platform::HotkeyHandler handler);

}  // namespace brisko
