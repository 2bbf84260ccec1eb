#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace brisko {

struct TermsAcceptancePreference {
  std::string version;
  std::string accepted_at;

  friend bool operator==(const TermsAcceptancePreference&,
                         const TermsAcceptancePreference&) = default;
};

// The user's lasting choices, as stored in preferences.json. Nothing secret.
struct UserPreferences {
  std::optional<TermsAcceptancePreference> terms;
  std::optional<std::uint64_t> session_ttl_min;
  std::optional<std::string> hotkey;

  friend bool operator==(const UserPreferences&, const UserPreferences&) = default;
};

struct PreferencesState {
  std::filesystem::path preferences_path;  // fixed at set-up
  std::mutex mutex;                        // guards `preferences`; held across a save
  UserPreferences preferences;
};

}  // namespace brisko
