#pragma once

// The tray icon as a StatusNotifierItem (Ayatana AppIndicator): the menu is exported over D-Bus
// and opens on a click of either button. The icon must be a file: the image is written as a PNG
// into a runtime folder of the program's own and removed again with the icon.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.hpp"

using AppIndicator = struct _AppIndicator;
using GDBusConnection = struct _GDBusConnection;
using GtkWidget = struct _GtkWidget;

namespace brisko::shell::gtk {

class TrayIndicator {
 public:
  TrayIndicator() = default;
  TrayIndicator(const TrayIndicator&) = delete;
  TrayIndicator& operator=(const TrayIndicator&) = delete;
  ~TrayIndicator();

  // `icon_dir`: where the icon file goes; `id`: the item's id on the bus.
  platform::ShellStatus create(const std::string& id, const std::filesystem::path& icon_dir,
                               const std::vector<platform::TrayMenuItem>& items,
                               const std::optional<platform::RgbaImage>& image,
                               platform::TrayMenuHandler handler);
  void remove_icon_file();
  // Writes out what the session bus connection still has queued, the menu's replies among them:
  // the reply to a click on Quit can still be waiting in the connection's queue when the loop
  // ends, and a process that ends before it is written leaves the caller without a reply.
  void flush_bus();

 private:
  struct Item {
    std::string id;
    TrayIndicator* owner;
  };
  static void on_activate(GtkWidget* widget, void* data);

  AppIndicator* indicator_ = nullptr;
  GDBusConnection* bus_ = nullptr;  // the connection the menu is exported on
  GtkWidget* menu_ = nullptr;
  std::vector<std::unique_ptr<Item>> items_;
  platform::TrayMenuHandler handler_;
  std::optional<std::filesystem::path> icon_file_;
};

}  // namespace brisko::shell::gtk
