#pragma once

// What the GTK shell keeps per window. Internal to the backend's sources.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

#include "platform/shell.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace brisko::shell::gtk {

struct GtkShell::Window {
  GtkShell* shell = nullptr;
  std::string label;
  platform::WindowSettings settings;
  GtkWidget* widget = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;  // a reference of its own
  // A see-through window's page is told whether anything can show through it (see
  // GtkShell::tell_surface); the start-up script that says so, a reference of its own.
  WebKitUserScript* surface_script = nullptr;
  // The last primary-button press in the page: where a window drag starts from.
  bool pressed = false;
  int press_button = 0;
  int press_x = 0;
  int press_y = 0;
  std::uint32_t press_time = 0;
};

}  // namespace brisko::shell::gtk
