#pragma once

// What the GTK shell keeps per window, and one page call as the bridge receives it. Internal to
// the backend's sources.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "core/secret_string.hpp"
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
  std::uint64_t view_id = 0;
  // Counts the page loads of the view: a reloaded page numbers its calls from 1 again, so a
  // reply belongs to the call id and the load that made the call.
  std::uint64_t page_load = 0;
  std::set<std::string> subscriptions;  // events the page listens for
  // The last primary-button press in the page: where a window drag starts from.
  bool pressed = false;
  int press_button = 0;
  int press_x = 0;
  int press_y = 0;
  std::uint32_t press_time = 0;
};

struct GtkShell::PageCall {
  std::uint64_t id = 0;
  std::string cmd;
  SecretString args;
  std::optional<SecretString> secret;  // text that travels beside the arguments (clipboard)
  bool from_app_origin = false;
};

}  // namespace brisko::shell::gtk
