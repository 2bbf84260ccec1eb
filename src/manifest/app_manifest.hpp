#pragma once

// The program's fixed description: identity, the window the shell opens by itself, the pages'
// security settings and where development builds fetch their pages. Every value is settled when
// the program is built.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/shell.hpp"

namespace brisko::manifest {

inline constexpr std::string_view kDisplayName = "Brisko";
inline constexpr std::string_view kVersionText = "0.4.1";
// Reverse-domain form; the per-user folders (preferences among them) are named after it.
inline constexpr std::string_view kIdentifier = "app.brisko.desktop";
inline constexpr std::string_view kDescription =
    "Lightening fast tray / search app for password managers.";
inline constexpr std::string_view kAuthors = "The Brisko developers <hello@brisko.app>";
inline constexpr std::string_view kPackageName = "brisko";

// Development builds (CMake option BRISKO_DEV_SERVER) load the pages from here.
inline constexpr std::string_view kDevServerUrl = "http://localhost:3350/";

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
