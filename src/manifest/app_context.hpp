#pragma once

// The application context: the one record that start-up builds before the event loop runs and
// hands to the shell whole. Read-only afterwards.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/app_manifest.hpp"
#include "manifest/embedded_assets.hpp"
#include "manifest/window_grants.hpp"
#include "platform/shell.hpp"

namespace brisko::manifest {

struct ConfiguredWindow {
  platform::WindowSettings settings;
  bool create_when_ready = true;  // the shell builds it before it runs the setup hook
};

struct AppContext {
  // identity
  std::string display_name;
  SemanticVersion version;
  std::string identifier;
  std::string description;
  std::string authors;
  std::string package_name;

  std::vector<ConfiguredWindow> windows;

  // Pages are served with no content security policy and no extra response headers.
  std::optional<std::string> content_security_policy;
  bool freeze_prototype = false;
  bool global_script_interface = true;

  // Development builds load the pages from here instead of the embedded assets.
  std::optional<std::string> dev_server_url;
  std::string frontend_dist;  // where the page build writes, relative to the web root's manifest

  std::vector<std::string> icon_files;
  platform::RgbaImage default_window_icon;      // 32 x 32, for windows that set none
  std::span<const std::uint8_t> tray_icon_png;  // 1024 x 1024 RGBA PNG

  std::span<const OperationGrant> grants;
  std::span<const std::string_view> url_allow;
  std::span<const EmbeddedAsset> assets;
  std::span<const std::string_view> script_hashes;
};

// Every value is a constant; building cannot fail.
AppContext build_app_context();

// The program's embedded images (generated from icons/ at build time).
std::span<const std::uint8_t> tray_icon_png();
std::span<const std::uint8_t> default_window_icon_rgba();  // 32 * 32 * 4 bytes, rows from the top

}  // namespace brisko::manifest
