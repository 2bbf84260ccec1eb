#pragma once

// Launch at login as an XDG autostart entry: <user config dir>/autostart/<name>.desktop.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace brisko::shell::gtk {

struct AutostartEntry {
  std::filesystem::path config_dir;  // the user's config folder ($XDG_CONFIG_HOME)
  std::string file_name;             // e.g. "app.brisko.desktop.desktop"
  // The name an earlier release gave the entry (empty: none). Such an entry counts as this one
  // while this one does not exist; enabling replaces it, disabling removes it too.
  std::string former_file_name;
  std::string display_name;          // Name=
  std::filesystem::path executable;  // Exec=
  // Variables the program started at login needs as it has them now (BRISKO_BW_PATH, when
  // scripts/run.sh brought the CLI): a login session's environment has none of them.
  std::vector<std::pair<std::string, std::string>> environment;

  [[nodiscard]] std::filesystem::path path() const { return config_dir / "autostart" / file_name; }
  [[nodiscard]] std::filesystem::path former_path() const {
    return config_dir / "autostart" / former_file_name;
  }
};

// Writes the entry (atomically, through a temporary file).
Status<std::string> enable_autostart(const AutostartEntry& entry);
// Removes the entry; no entry is not an error.
Status<std::string> disable_autostart(const AutostartEntry& entry);
// True when the entry exists and is not switched off (Hidden=true or
// X-GNOME-Autostart-enabled=false).
Result<bool, std::string> autostart_enabled(const AutostartEntry& entry);

// The Exec= value for a program path: quoted as the Desktop Entry rules want.
std::string desktop_exec_quote(const std::string& path);
// The entry's whole Exec= value: the program, through `env` when the entry carries variables.
std::string desktop_exec_line(const AutostartEntry& entry);

}  // namespace brisko::shell::gtk
