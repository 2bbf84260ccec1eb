#include "manifest/app_context.hpp"

namespace brisko::manifest {

std::string SemanticVersion::text() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

AppContext build_app_context() {
  AppContext context;
  context.display_name = std::string(kDisplayName);
  context.version = SemanticVersion{0, 4, 1, {}, {}};
  context.identifier = std::string(kIdentifier);
  context.description = std::string(kDescription);
  context.authors = std::string(kAuthors);
  context.package_name = std::string(kPackageName);
  context.windows.push_back(ConfiguredWindow{main_window_settings(), true});
#ifdef BRISKO_DEV_SERVER
  context.dev_server_url = std::string(kDevServerUrl);
#endif
  context.frontend_dist = "../dist";
  context.icon_files = {"icons/32x32.png",      "icons/64x64.png", "icons/128x128.png",
                        "icons/128x128@2x.png", "icons/icon.png",  "icons/icon.icns",
                        "icons/icon.ico"};
  const auto icon = default_window_icon_rgba();
  context.default_window_icon.width = 32;
  context.default_window_icon.height = 32;
  context.default_window_icon.pixels.assign(icon.begin(), icon.end());
  context.tray_icon_png = tray_icon_png();
  context.grants = operation_grants();
  context.url_allow = url_allow_patterns();
  context.assets = embedded_assets();
  context.script_hashes = all_script_hashes();
  return context;
}

}  // namespace brisko::manifest
