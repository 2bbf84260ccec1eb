#pragma once

// The program's fixed description: identity, the window the shell opens by itself, the pages'
// security settings and where development builds fetch their pages. Every value is settled when
// the program is built.

#include <cstdint>
#include <string>
#include <string_view>

#include "manifest/shared_facts.hpp"  // kVersionText, kTermsVersion, kDevServerUrl
#include "platform/shell.hpp"

namespace brisko::manifest {

inline constexpr std::string_view kDisplayName = "Brisko";
// Reverse-domain form; the per-user folders (preferences among them) are named after it.
inline constexpr std::string_view kIdentifier = "app.brisko.desktop";
inline constexpr std::string_view kDescription =
    "Lightening fast tray / search app for password managers.";
inline constexpr std::string_view kAuthors = "The Brisko developers <hello@brisko.app>";
inline constexpr std::string_view kPackageName = "brisko";

// Development builds (CMake option BRISKO_DEV_SERVER) load the pages from kDevServerUrl; released
// builds serve the embedded pages. The page build writes them to its "dist" folder.
#ifdef BRISKO_DEV_SERVER
inline constexpr bool kUseDevServer = true;
#else
inline constexpr bool kUseDevServer = false;
#endif

// Pages are served with no content security policy and no extra response headers; the shell's
// script interface is a global object in every page, with no isolation layer in between.
inline constexpr bool kContentSecurityPolicy = false;
inline constexpr bool kFreezePrototype = false;

// Packaging icons, in this order (files under icons/).
inline constexpr std::string_view kIconFiles[] = {
    "icons/32x32.png", "icons/64x64.png", "icons/128x128.png", "icons/128x128@2x.png",
    "icons/icon.png",  "icons/icon.icns", "icons/icon.ico"};
inline constexpr std::uint32_t kDefaultWindowIconSize = 32;

// Every window by its label; app/windows names them after these.
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kSettingsWindowLabel = "settings";
inline constexpr std::string_view kTermsWindowLabel = "terms";

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // empty: none
  std::string build;        // empty: none

  [[nodiscard]] std::string text() const;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

SemanticVersion version();  // kVersionText

// The overlay window as the shell creates it when its event loop is ready: shown, focused and
// centred, frameless and see-through, above other windows.
inline platform::WindowSettings main_window_settings() {
  platform::WindowSettings w;
  w.label = std::string(kMainWindowLabel);
  w.page = "index.html";
  w.title = std::string(kDisplayName);
  w.inner_width = 624;
  w.inner_height = 277;
  w.resizable = false;
  w.decorations = false;
  w.transparent = true;
  w.always_on_top = true;
  w.shadow = false;
  w.centered = true;
  w.visible = true;
  w.focusable = true;
  return w;
}

}  // namespace brisko::manifest
