#pragma once

// The tray icon and its three-item menu: Toggle, Settings, Quit.

#include <string>
#include <vector>

#include "app/application/app.hpp"
#include "core/result.hpp"
#include "platform/shell.hpp"

namespace brisko::app {

std::vector<platform::TrayMenuItem> tray_menu_items();

// The embedded PNG decoded; else the default window icon; else none (an icon without an image).
std::optional<platform::RgbaImage> tray_icon_image(App& app);

// Creates the tray icon with its menu and handler. An error here ends set-up; an image that
// cannot be used is not one.
Status<std::string> create_tray_icon(App& app);

void handle_tray_menu_event(App& app, const std::string& item_id);

// The "settings" item's task: the settings window, its error dropped.
void run_tray_settings_task(App& app);

}  // namespace brisko::app
