#pragma once

// preferences.json: where it lives, how it is read (strictly; any fault gives empty preferences)
// and written (whole, atomically), and the change rule every setter follows.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/preferences/user_preferences.hpp"
#include "core/result.hpp"
#include "platform/folders.hpp"

namespace brisko {

inline constexpr std::string_view PREFERENCES_FILE_NAME = "preferences.json";
// The folder under the temporary folder used when no per-user folder can be resolved.
inline constexpr std::string_view TEMP_FOLDER_NAME = "brisko";

// Failures of the preferences file come back as the file system's text,
// e.g. "Permission denied (os error 13)".
using PreferencesStatus = Status<std::string>;

// The app config folder, else the app data folder, else the temporary folder's "brisko", joined
// with "preferences.json". `folders` already names the per-user folders after the identifier.
// Nothing is created.
std::filesystem::path resolve_preferences_path(const platform::Folders& folders);

// The strict reader: the three fields, or none when the text is not a valid preferences file.
std::optional<UserPreferences> parse_preferences(std::string_view text);

// Reads the file; a missing, unreadable or invalid file gives empty preferences and is left as it
// is.
UserPreferences read_preferences_file(const std::filesystem::path& path);

// Set-up's load: resolves the path and reads the file into a new state. Never fails.
std::unique_ptr<PreferencesState> load_preferences(const platform::Folders& folders);
std::unique_ptr<PreferencesState> load_preferences_at(std::filesystem::path path);

// The exact bytes the program writes for a record.
std::string serialize_preferences(const UserPreferences& preferences);

// Writes the whole file, creating its folder when missing. The new content replaces the old one
// atomically: on failure the old file is as it was and no partial or temporary file remains.
// Callers hold the preferences lock.
PreferencesStatus save_preferences(const std::filesystem::path& path,
                                   const UserPreferences& preferences);

// The change rule: under the preferences lock, set one field, save the whole record, and put the
// old value back when the save fails. Returns the save's result unchanged.
template <typename T>
PreferencesStatus change_preference(PreferencesState& state,
                                    std::optional<T> UserPreferences::*field,
                                    std::optional<T> value) {
  std::lock_guard lock(state.mutex);
  std::optional<T> kept = std::move(state.preferences.*field);
  state.preferences.*field = std::move(value);
  PreferencesStatus saved = save_preferences(state.preferences_path, state.preferences);
  if (!saved.ok()) state.preferences.*field = std::move(kept);
  return saved;
}

PreferencesStatus save_terms_acceptance(PreferencesState& state, std::string version,
                                        std::string accepted_at);

// True when the stored terms version equals `version` byte for byte.
bool terms_version_accepted(PreferencesState& state, std::string_view version);

}  // namespace brisko
