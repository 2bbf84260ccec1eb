#pragma once

// The settings page's commands: the start-up flags, the snapshot of what the settings window
// shows, and the choice of session time-to-live.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_flags.hpp"
#include "app/hotkey/hotkey_state.hpp"
#include "app/preferences/user_preferences.hpp"
#include "core/result.hpp"
#include "session/auth_state.hpp"
#include "vault/vault_state.hpp"

namespace brisko {

inline constexpr std::string_view UNSUPPORTED_TIMEOUT_ERROR = "Unsupported timeout value";

// {"debug","proFeatures","experimental"}
nlohmann::ordered_json to_json(const AppFlags& flags);
AppFlags app_get_flags(const AppFlags& flags);

struct SettingsSnapshot {
  bool signed_in = false;
  std::optional<std::string> user_email;
  std::optional<std::string> server_url;
  std::optional<std::uint64_t> last_sync_unix;
  std::uint64_t session_ttl_min = 0;
  std::optional<std::string> hotkey;
  friend bool operator==(const SettingsSnapshot&, const SettingsSnapshot&) = default;
};

// {"signedIn","userEmail","serverUrl","lastSyncUnix","sessionTtlMin","hotkey"}
nlohmann::ordered_json to_json(const SettingsSnapshot& snapshot);

// Takes the auth snapshot, vault, preferences and hotkey locks one at a time, in that order.
SettingsSnapshot settings_get_snapshot(AuthSnapshotState& auth, VaultState& vault,
                                       PreferencesState& preferences, HotkeyState& hotkeys,
                                       const AppFlags& flags);

// 240, 480, 1440 or 10080 minutes (and 2 in debug mode), else UNSUPPORTED_TIMEOUT_ERROR; stored
// with the change rule, so a failed write leaves the old value and gives the file system's text.
Status<std::string> settings_set_session_ttl_min(PreferencesState& preferences,
                                                 const AppFlags& flags, std::uint64_t minutes);

}  // namespace brisko
