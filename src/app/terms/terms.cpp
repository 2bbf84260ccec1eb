/*
 * Gates the app on acceptance of CURRENT_TERMS_VERSION and records that acceptance. While the
 * terms are unaccepted, the main and settings windows are hidden in favour of the terms window.
 * Accepting saves the version with a wall-clock time in whole seconds through the change rule. It
 * then announces the acceptance, hides the terms window and shows the overlay. Results of the
 * window calls are discarded.
 */
#include "app/terms/terms.hpp"

#include <chrono>
#include <utility>

#include "app/preferences/preferences_store.hpp"
#include "app/windows/windows.hpp"

namespace brisko::app {
namespace {

// A query that fails counts as not visible, like a window that does not exist.
bool visible_now(platform::WindowService& windows, std::string_view label) {
  const std::string name(label);
  // Checking existence first means a missing window is never queried for its visibility.
  if (!windows.window_exists(name)) {
    return false;
  }
  auto visible = windows.is_visible(name);
  return visible.ok() && visible.value();
}

void hide_if_present(platform::WindowService& windows, std::string_view label) {
  const std::string name(label);
  if (windows.window_exists(name)) {
    static_cast<void>(windows.hide_window(name));
  }
}

void show_overlay_after_acceptance(App& app) {
  if (get_or_create_overlay_window(app)) {
    run_overlay_show_sequence(app.shell());
  }
}

}  // namespace

bool ensure_terms_accepted(App& app) {
  if (terms_version_accepted(app.state<PreferencesState>(), CURRENT_TERMS_VERSION)) {
    return true;
  }
  platform::Shell& shell = app.shell();
  // Visibility is captured before hiding, so when the terms window fails only the windows the user
  // had open are put back.
  const bool main_was_visible = visible_now(shell, kMainWindow);
  const bool settings_was_visible = visible_now(shell, kSettingsWindow);
  hide_if_present(shell, kMainWindow);
  hide_if_present(shell, kSettingsWindow);
  if (!show_terms_window(app)) {
    // Without a terms window the user would face no window at all: put back what was shown.
    if (main_was_visible) {
      static_cast<void>(shell.show_window(std::string(kMainWindow)));
    }
    if (settings_was_visible) {
      static_cast<void>(shell.show_window(std::string(kSettingsWindow)));
    }
  }
  // Returns false whenever the terms are not accepted, whether or not the terms window appeared.
  return false;
}

nlohmann::ordered_json to_json(const TermsAcceptanceStatus& status) {
  nlohmann::ordered_json json;
  json["accepted"] = status.accepted;
  json["accepted_at"] = status.accepted_at ? nlohmann::ordered_json(*status.accepted_at) : nullptr;
  return json;
}

bool terms_is_accepted(PreferencesState& preferences, std::string_view version) {
  return terms_version_accepted(preferences, version);
}

TermsAcceptanceStatus terms_get_acceptance_status(PreferencesState& preferences,
                                                  std::string_view version) {
  std::lock_guard lock(preferences.mutex);
  const auto& terms = preferences.preferences.terms;
  if (terms && terms->version == version) {
    return TermsAcceptanceStatus{true, terms->accepted_at};
  }
  return TermsAcceptanceStatus{};
}

Status<std::string> terms_save_acceptance(PreferencesState& preferences, std::string version,
                                          std::string accepted_at) {
  return save_terms_acceptance(preferences, std::move(version), std::move(accepted_at));
}

Status<std::string> terms_accept(PreferencesState& preferences, const platform::Clock& clock,
                                 std::string version) {
  const auto since_epoch = clock.wall_now().time_since_epoch();
  // A wall clock set before the epoch would give a negative timestamp, so it is refused instead of
  // stored.
  if (since_epoch.count() < 0) {
    return Failure{std::string(kClockBeforeEpochError)};
  }
  // duration_cast truncates, so 1700000000.9 seconds since the epoch is stored as "1700000000".
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return save_terms_acceptance(preferences, std::move(version), std::to_string(seconds));
}

Status<std::string> terms_accept_and_continue(App& app, PreferencesState& preferences,
                                              std::string version) {
  auto saved = terms_accept(preferences, app.clock(), std::move(version));
  // On a failed save nothing is announced and the terms window is left as it is.
  if (!saved) {
    return saved;
  }
  emit_null_event(app.shell(), kTermsAcceptedEvent);
  hide_if_present(app.shell(), kTermsWindow);
  show_overlay_after_acceptance(app);
  return Done{};
}

Status<std::string> terms_clear_acceptance(PreferencesState& preferences) {
  // The type argument is given explicitly because std::nullopt alone cannot deduce T. Storing
  // nullopt writes the terms field as null.
  return change_preference<TermsAcceptancePreference>(preferences, &UserPreferences::terms,
                                                      std::nullopt);
}

void terms_notify_accepted(App& app) {
  emit_null_event(app.shell(), kTermsAcceptedEvent);
  show_overlay_after_acceptance(app);
}

bool terms_dismiss_if_accepted(App& app) {
  // Only an accepted current version hides the terms window; otherwise the window is left alone.
  if (!terms_version_accepted(app.state<PreferencesState>(), CURRENT_TERMS_VERSION)) {
    return false;
  }
  hide_if_present(app.shell(), kTermsWindow);
  return true;
}

}  // namespace brisko::app
