/*
 * Finds, reads and writes preferences.json. The path comes from the first usable per-user folder,
 * else from a fixed folder under the temporary folder. Reading goes through C stdio and the strict
 * parser, and any fault gives empty preferences. Writing serializes the whole record and replaces
 * the file atomically. Setters go through change_preference, which holds the preferences lock
 * across save_preferences.
 */
#include "app/preferences/preferences_store.hpp"

#include <cstdio>
#include <mutex>
#include <system_error>

#include "core/json_text.hpp"
#include "platform/atomic_file.hpp"

namespace brisko {
namespace {

// A folder counts only when it is present and non-empty, so an empty path is treated like a
// missing one.
bool usable(const std::optional<std::filesystem::path>& folder) {
  return folder.has_value() && !folder->empty();
}

std::filesystem::path temporary_folder(const platform::Folders& folders) {
  if (usable(folders.temp_dir)) return *folders.temp_dir;
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  // When the system query fails, /tmp is used as the last resort, so this always yields some
  // folder.
  return ec ? std::filesystem::path("/tmp") : folder;
}

}  // namespace

std::filesystem::path resolve_preferences_path(const platform::Folders& folders) {
  std::filesystem::path folder;
  if (usable(folders.app_config_dir)) {
    folder = *folders.app_config_dir;
  } else if (usable(folders.app_data_dir)) {
    folder = *folders.app_data_dir;
  } else {
    // Example: with no config or data folder and a temp_dir of /var/tmp, the path is
    // /var/tmp/brisko/preferences.json.
    folder = temporary_folder(folders) / TEMP_FOLDER_NAME;
  }
  return folder / PREFERENCES_FILE_NAME;
}

UserPreferences read_preferences_file(const std::filesystem::path& path) {
  // C streams report read errors (a folder, an I/O error) as values, where the C++ stream
  // buffers of the standard library throw from inside the iterator.
#ifdef _WIN32
  // The narrow fopen would take the path in the ANSI code page and lose any other character.
  std::FILE* opened = ::_wfopen(path.c_str(), L"rb");
#else
  std::FILE* opened = std::fopen(path.c_str(), "rb");
#endif
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(opened, &std::fclose);
  if (!file) return {};
  std::string text;
  char buffer[16384];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
  if (std::ferror(file.get()) != 0) return {};
  return parse_preferences(text).value_or(UserPreferences{});
}

std::unique_ptr<PreferencesState> load_preferences_at(std::filesystem::path path) {
  auto state = std::make_unique<PreferencesState>();
  // The file is read before the path is moved into the state, because the move leaves `path` in an
  // unspecified state.
  state->preferences = read_preferences_file(path);
  state->preferences_path = std::move(path);
  return state;
}

std::unique_ptr<PreferencesState> load_preferences(const platform::Folders& folders) {
  return load_preferences_at(resolve_preferences_path(folders));
}

std::string serialize_preferences(const UserPreferences& preferences) {
  std::string out = "{\n";
  if (preferences.terms) {
    out += "  \"terms\": {\n    \"version\": ";
    append_json_string(out, preferences.terms->version);
    out += ",\n    \"accepted_at\": ";
    append_json_string(out, preferences.terms->accepted_at);
    out += "\n  },\n";
  } else {
    // Absent fields are written as null, and the strict reader accepts null for terms,
    // session_ttl_min and hotkey as absent.
    out += "  \"terms\": null,\n";
  }
  out += "  \"session_ttl_min\": ";
  out += preferences.session_ttl_min ? std::to_string(*preferences.session_ttl_min) : "null";
  out += ",\n  \"hotkey\": ";
  if (preferences.hotkey) {
    append_json_string(out, *preferences.hotkey);
  } else {
    out += "null";
  }
  out += "\n}";
  return out;
}

PreferencesStatus save_preferences(const std::filesystem::path& path,
                                   const UserPreferences& preferences) {
  const std::filesystem::path folder = path.parent_path();
  // A bare file name has an empty parent, so nothing is created for it. create_directories also
  // succeeds when the folder already exists.
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return Failure{platform::os_error_text(ec)};
  }
  return platform::write_file_atomically(path, serialize_preferences(preferences));
}

PreferencesStatus save_terms_acceptance(PreferencesState& state, std::string version,
                                        std::string accepted_at) {
  return change_preference(state, &UserPreferences::terms,
                           std::optional<TermsAcceptancePreference>(TermsAcceptancePreference{
                               std::move(version), std::move(accepted_at)}));
}

bool terms_version_accepted(PreferencesState& state, std::string_view version) {
  std::lock_guard lock(state.mutex);
  return state.preferences.terms && state.preferences.terms->version == version;
}

}  // namespace brisko
