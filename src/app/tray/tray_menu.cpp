/*
 * Builds the tray icon from a fixed three-item menu, an image (the embedded PNG decoded, else the
 * default window icon), and a click handler. The lambda holds `app` by reference, so each menu
 * click goes to handle_tray_menu_event with that same App.
 */
#include "app/tray/tray_menu.hpp"

#include "app/windows/windows.hpp"
#include "commands/sign_in_commands.hpp"

namespace brisko::app {

std::vector<platform::TrayMenuItem> tray_menu_items() {
  return {
      platform::TrayMenuItem{"toggle", "Toggle", true, std::nullopt},
      platform::TrayMenuItem{"settings", "Settings", true, std::nullopt},
      platform::TrayMenuItem{"quit", "Quit", true, std::nullopt},
  };
}

std::optional<platform::RgbaImage> tray_icon_image(App& app) {
  if (auto decoded = app.shell().decode_png(app.tray_icon_png()); decoded) {
    return std::move(decoded).value();
  }
  return app.shell().default_window_icon();
}

Status<std::string> create_tray_icon(App& app) {
  return app.shell().create_tray(
      tray_menu_items(), tray_icon_image(app), /*menu_on_left_click=*/true,
      [&app](const std::string& item_id) { handle_tray_menu_event(app, item_id); });
}

// An id other than the three menu ids does nothing.
void handle_tray_menu_event(App& app, const std::string& item_id) {
  if (item_id == "toggle") {
    toggle_overlay_window(app);
  } else if (item_id == "settings") {
    // Settings runs in a task spawned through the shell, not inside this handler.
    app.shell().spawn([&app] { run_tray_settings_task(app); });
  } else if (item_id == "quit") {
    static_cast<void>(quit_app(app.state<SessionState>(), app.state<VaultState>(), app.shell()));
  }
}

void run_tray_settings_task(App& app) { static_cast<void>(show_settings_window(app)); }

}  // namespace brisko::app
