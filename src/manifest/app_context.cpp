/*
 * Assembles the shell's application context from the manifest's constants: identity strings, the
 * main window's settings, the embedded default window icon wrapped as an RGBA image, and the tray
 * icon PNG.
 */
#include "manifest/app_context.hpp"

#include "manifest/app_manifest.hpp"

namespace brisko::manifest {

// Always major.minor.patch, with "-pre_release" and "+build" added only when set; for example
// 1.4.0 with build "abc" gives "1.4.0+abc".
std::string SemanticVersion::text() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

SemanticVersion version() {
  return SemanticVersion{kVersionMajor, kVersionMinor, kVersionPatch, {}, {}};
}

platform::AppContext build_app_context() {
  platform::AppContext context;
  context.identity.display_name = std::string(kDisplayName);
  context.identity.version = version().text();
  context.identity.identifier = std::string(kIdentifier);
  context.configured_windows.push_back(main_window_settings());
  const auto icon = default_window_icon_rgba();
  platform::RgbaImage image;
  // Both sides take kDefaultWindowIconSize, so the icon span must hold exactly that many rows of
  // 4-byte pixels (32 * 32 * 4 = 4096 bytes).
  image.width = kDefaultWindowIconSize;
  image.height = kDefaultWindowIconSize;
  image.pixels.assign(icon.begin(), icon.end());
  context.default_window_icon = std::move(image);
  context.tray_icon_png = tray_icon_png();
  return context;
}

}  // namespace brisko::manifest
