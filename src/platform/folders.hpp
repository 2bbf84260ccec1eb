#pragma once

#include <filesystem>
#include <optional>

namespace brisko::platform {

// Per-user folders the shell names after the application identifier, and the temporary folder.
// On Linux the XDG config folder plays the roaming application-data folder.
struct Folders {
  std::optional<std::filesystem::path> app_config_dir;  // $XDG_CONFIG_HOME/<identifier>
  std::optional<std::filesystem::path> app_data_dir;    // $XDG_DATA_HOME/<identifier>
  std::optional<std::filesystem::path> temp_dir;        // $TMPDIR or /tmp
};

}  // namespace brisko::platform
