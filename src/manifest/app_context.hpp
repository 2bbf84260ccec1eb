#pragma once

// The application context that start-up builds before the event loop runs and hands to the shell
// whole. The pages' security settings and the embedded pages it stands for are the manifest's
// constants (app_manifest.hpp, embedded_assets.hpp), which the desktop shell reads directly; the
// grants of the page-side operations are the page bridge's (src/shell/bridge/page_operations.hpp).

#include <cstdint>
#include <span>

#include "platform/shell.hpp"

namespace brisko::manifest {

// Every value is a constant; building cannot fail.
platform::AppContext build_app_context();

// The program's embedded images (generated from icons/ at build time).
std::span<const std::uint8_t> tray_icon_png();             // 1024 x 1024 RGBA PNG
std::span<const std::uint8_t> default_window_icon_rgba();  // 32 * 32 * 4 bytes, rows from the top

}  // namespace brisko::manifest
