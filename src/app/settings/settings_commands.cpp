/*
 * Serves the settings page. The flags and the snapshot become JSON with fixed camelCase keys, the
 * snapshot is gathered from several states one lock at a time, and a new session time-to-live is
 * checked against the allowed set before it is stored.
 */
#include "app/settings/settings_commands.hpp"

#include <mutex>

#include "app/preferences/preferences_store.hpp"
#include "app/preferences/session_ttl_choice.hpp"
#include "session/session_ttl.hpp"

namespace brisko {
namespace {

template <typename T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  // An absent value becomes JSON null rather than a missing key, so every key of the snapshot
  // object is present.
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json to_json(const AppFlags& flags) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["debug"] = flags.debug;
  out["proFeatures"] = flags.pro_features;
  out["experimental"] = flags.experimental;
  return out;
}

AppFlags app_get_flags(const AppFlags& flags) { return flags; }

nlohmann::ordered_json to_json(const SettingsSnapshot& snapshot) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["signedIn"] = snapshot.signed_in;
  out["userEmail"] = optional_json(snapshot.user_email);
  out["serverUrl"] = optional_json(snapshot.server_url);
  out["lastSyncUnix"] = optional_json(snapshot.last_sync_unix);
  out["sessionTtlMin"] = snapshot.session_ttl_min;
  out["hotkey"] = optional_json(snapshot.hotkey);
  return out;
}

SettingsSnapshot settings_get_snapshot(AuthSnapshotState& auth, VaultState& vault,
                                       PreferencesState& preferences, HotkeyState& hotkeys,
                                       const AppFlags& flags) {
  // One lock at a time, never two together: the snapshot may mix moments, never deadlocks.
  SettingsSnapshot snapshot;
  {
    std::lock_guard lock(auth.mutex);
    snapshot.signed_in = auth.snapshot.signed_in;
    snapshot.user_email = auth.snapshot.user_email;
    snapshot.server_url = auth.snapshot.server_url;
  }
  {
    std::lock_guard lock(vault.mutex);
    snapshot.last_sync_unix = vault.last_sync_unix;
  }
  // chosen_session_ttl_min takes the preferences lock itself, after the auth and vault locks are
  // released. The value is the effective one, not only the stored preference.
  snapshot.session_ttl_min = chosen_session_ttl_min(preferences, flags);
  snapshot.hotkey = current_hotkey(hotkeys);
  return snapshot;
}

Status<std::string> settings_set_session_ttl_min(PreferencesState& preferences,
                                                 const AppFlags& flags, std::uint64_t minutes) {
  // The check comes first, so a rejected value leaves both the record and the file untouched.
  if (!is_allowed_session_ttl_min(minutes, flags.debug)) {
    return Failure{std::string(UNSUPPORTED_TIMEOUT_ERROR)};
  }
  return change_preference(preferences, &UserPreferences::session_ttl_min,
                           std::optional<std::uint64_t>(minutes));
}

}  // namespace brisko
