#include "shell/gtk/tray_indicator.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <system_error>

namespace brisko::shell::gtk {

namespace fs = std::filesystem;

namespace {

// Writes the image as a PNG; false when it cannot be used as an icon.
bool write_png(const platform::RgbaImage& image, const fs::path& path) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t{image.width} * image.height * 4U) {
    return false;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
      image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width * 4U), nullptr, nullptr);
  if (pixbuf == nullptr) return false;
  // Panels draw the icon at 16 to 48 pixels: a 128-pixel file is sharp on every scale and is
  // written in a fraction of the time a 1024-pixel one takes.
  constexpr int kIconFileSize = 128;
  if (image.width > kIconFileSize || image.height > kIconFileSize) {
    GdkPixbuf* scaled =
        gdk_pixbuf_scale_simple(pixbuf, kIconFileSize, kIconFileSize, GDK_INTERP_BILINEAR);
    g_object_unref(pixbuf);
    pixbuf = scaled;
    if (pixbuf == nullptr) return false;
  }
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (error != nullptr) g_error_free(error);
  return saved == TRUE;
}

}  // namespace

TrayIndicator::~TrayIndicator() {
  if (indicator_ != nullptr) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
  if (bus_ != nullptr) g_object_unref(bus_);
  remove_icon_file();
}

void TrayIndicator::remove_icon_file() {
  if (!icon_file_) return;
  std::error_code ec;
  fs::remove(*icon_file_, ec);
  icon_file_.reset();
}

void TrayIndicator::flush_bus() {
  if (bus_ != nullptr) g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

void TrayIndicator::on_activate(GtkWidget* /*widget*/, void* data) {
  auto* item = static_cast<Item*>(data);
  if (item->owner->handler_) item->owner->handler_(item->id);
}

platform::ShellStatus TrayIndicator::create(const std::string& id, const fs::path& icon_dir,
                                            const std::vector<platform::TrayMenuItem>& items,
                                            const std::optional<platform::RgbaImage>& image,
                                            platform::TrayMenuHandler handler) {
  if (indicator_ != nullptr) return Failure{std::string("the tray icon exists already")};
  handler_ = std::move(handler);

  menu_ = gtk_menu_new();
  for (const platform::TrayMenuItem& entry : items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(entry.text.c_str());
    gtk_widget_set_sensitive(widget, entry.enabled ? TRUE : FALSE);
    items_.push_back(std::make_unique<Item>(Item{entry.id, this}));
    g_signal_connect(widget, "activate", G_CALLBACK(&TrayIndicator::on_activate),
                     items_.back().get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
    gtk_widget_show(widget);
  }

  // The file name carries the process id: a StatusNotifier host caches icons by name.
  std::string icon_name;
  if (image) {
    std::error_code ec;
    fs::create_directories(icon_dir, ec);
    const std::string name = "brisko-tray-" + std::to_string(::getpid());
    const fs::path file = icon_dir / (name + ".png");
    if (!ec && write_png(*image, file)) {
      icon_file_ = file;
      icon_name = file.string();
    }
  }

  // The icon is named by its absolute path, which StatusNotifier hosts load as a file. No
  // icon-theme path is set: the library's fallback to an XEmbed status icon (when no host
  // runs) reads past the end of the theme's search path when one is.
  indicator_ =
      app_indicator_new(id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (indicator_ == nullptr) return Failure{std::string("cannot create the tray icon")};
  // The XEmbed status icon the library falls back to lives in an X system tray. On any other
  // display there is none: GTK's status icon there has no widget, and GTK reports each icon set
  // on it as a critical error. Without a StatusNotifier host the program then has no tray icon,
  // as it would have none with the fallback.
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    APP_INDICATOR_GET_CLASS(indicator_)->fallback = nullptr;
  }
  if (!icon_name.empty()) app_indicator_set_icon_full(indicator_, icon_name.c_str(), "Brisko");
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  // The indicator exports its menu on the shared session connection; holding it here lets the
  // program flush it before ending. None when no session bus runs (the XEmbed fallback).
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return Done{};
}

}  // namespace brisko::shell::gtk
