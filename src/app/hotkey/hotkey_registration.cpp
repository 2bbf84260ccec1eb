/*
 * Checks hotkey texts against the rule of two modifiers plus one key, and registers a global
 * hotkey, falling back to the two built-in defaults. register_hotkey_with_fallbacks is the shared
 * path, and register_saved_hotkey feeds it the saved preference and records the outcome in
 * HotkeyState.
 */
#include "app/hotkey/hotkey_registration.hpp"

#include <array>
#include <mutex>
#include <vector>

#include "core/text.hpp"
#include "platform/hotkey_modifiers.hpp"

namespace brisko {

bool is_modifier_token(std::string_view token) {
  return platform::hotkey_modifier_of(token).has_value();
}

Status<std::string> validate_hotkey(std::string_view text) {
  std::size_t modifiers = 0;
  std::size_t keys = 0;
  std::size_t start = 0;
  // The "<=" lets the token after the final "+" be read, and a trailing "+" gives an empty token
  // that is dropped. "Ctrl+Shift+P" counts two modifiers and one key, so it passes. "Ctrl++P" has
  // one modifier and fails, and empty text gives one empty token and fails.
  while (start <= text.size()) {
    std::size_t end = text.find('+', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view token = trim_unicode(text.substr(start, end - start));
    if (!token.empty()) {
      if (is_modifier_token(token)) {
        ++modifiers;
      } else {
        ++keys;
      }
    }
    start = end + 1;
  }
  if (modifiers >= 2 && keys >= 1) return Done{};
  return Failure{std::string(HOTKEY_RULE_ERROR)};
}

std::optional<std::string> register_hotkey_with_fallbacks(platform::HotkeyService& service,
                                                          std::optional<std::string> preferred,
                                                          platform::HotkeyHandler handler) {
  std::vector<std::string> candidates;
  // The first spelling is kept, so a preferred "alt+shift+p" stops DEFAULT_HOTKEY from being tried
  // a second time.
  auto add = [&](std::string_view text) {
    for (const std::string& kept : candidates) {
      if (equals_ignore_ascii_case(kept, text)) return;
    }
    candidates.emplace_back(text);
  };
  if (preferred) {
    const std::string_view trimmed = trim_unicode(*preferred);
    if (!trimmed.empty()) add(trimmed);
  }
  add(DEFAULT_HOTKEY);
  add(SECOND_DEFAULT_HOTKEY);

  for (std::string& candidate : candidates) {
    if (!validate_hotkey(candidate).ok()) continue;
    if (service.register_hotkey(candidate, handler).ok()) {
      // Returns the service's bound trigger when it reports one, otherwise the candidate text. A
      // failed registration falls through to the next candidate.
      return service.bound_trigger(candidate).value_or(std::move(candidate));
    }
  }
  return std::nullopt;
}

std::optional<std::string> register_saved_hotkey(PreferencesState& preferences,
                                                 HotkeyState& hotkeys,
                                                 platform::HotkeyService& service,
                                                 platform::HotkeyHandler handler) {
  std::optional<std::string> saved;
  {
    // The lock covers only the copy, so the registration below runs without holding it.
    std::lock_guard lock(preferences.mutex);
    saved = preferences.preferences.hotkey;
  }
  std::optional<std::string> outcome =
      register_hotkey_with_fallbacks(service, std::move(saved), std::move(handler));
  set_current_hotkey(hotkeys, outcome);
  return outcome;
}

}  // namespace brisko
