#include "shell/gtk/gtk_page_host.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string_view>

#include "manifest/app_manifest.hpp"
#include "platform/environment.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "shell/gtk/autostart.hpp"
#include "shell/gtk/gtk_window_record.hpp"

namespace brisko::shell::gtk {

namespace {

// A reply that could not be handed to its page is only worth a line on standard error: nothing
// waits for it any more. The line is a fixed text: the engine's message can quote the script,
// which carries the reply, and a reply can hold a secret. A window destroyed while a reply to its
// page was on its way (a page that closes its own window is answered first) is no fault at all:
// WebKit reports that script as giving an "Unsupported result type", and it is not reported.
void settled(GObject* view, GAsyncResult* result, gpointer /*data*/) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error == nullptr) return;
  const bool window_gone = !GTK_IS_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  if (!window_gone) g_printerr("brisko: a reply did not reach its page\n");
  g_error_free(error);
}

struct ClipboardText {
  SecretString text;
};

// Offered beside the text targets: clipboard managers (Klipper, CopyQ, GNOME's clipboard
// histories, cliphist) leave text marked with it out of their history.
constexpr const char* kPasswordManagerHint = "x-kde-passwordManagerHint";
constexpr std::string_view kPasswordManagerHintValue = "secret";
// The target-list info of the hint; the text targets have 0.
constexpr guint kHintInfo = 1;

void clipboard_get(GtkClipboard* /*clipboard*/, GtkSelectionData* selection, guint info,
                   gpointer owner) {
  if (info == kHintInfo) {
    gtk_selection_data_set(selection, gdk_atom_intern_static_string(kPasswordManagerHint), 8,
                           reinterpret_cast<const guchar*>(kPasswordManagerHintValue.data()),
                           static_cast<gint>(kPasswordManagerHintValue.size()));
    return;
  }
  const SecretString& text = static_cast<ClipboardText*>(owner)->text;
  gtk_selection_data_set_text(selection, text.data(), static_cast<gint>(text.size()));
}

void clipboard_clear(GtkClipboard* /*clipboard*/, gpointer owner) {
  delete static_cast<ClipboardText*>(owner);
}

}  // namespace

GtkShell::Window& GtkShell::BridgeHost::window(const std::string& label) {
  return *shell_.find_window(label);
}

void GtkShell::BridgeHost::evaluate_script(const std::string& label, const SecretString& script,
                                           bridge::ScriptKind kind) {
  const Window* target = shell_.find_window(label);
  if (target == nullptr) return;
  webkit_web_view_evaluate_javascript(
      target->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      kind == bridge::ScriptKind::kReply ? &settled : nullptr, nullptr);
}

bool GtkShell::BridgeHost::shows_app_page(const std::string& label) {
  const Window* target = shell_.find_window(label);
  return target != nullptr && shell_.is_app_uri(webkit_web_view_get_uri(target->view));
}

void GtkShell::BridgeHost::post_message(std::function<void()> work) {
  shell_.post_to_main(std::move(work));
}

void GtkShell::BridgeHost::show_window(const std::string& label) {
  gtk_widget_show(window(label).widget);
}

void GtkShell::BridgeHost::hide_window(const std::string& label) {
  gtk_widget_hide(window(label).widget);
}

void GtkShell::BridgeHost::focus_window(const std::string& label) { shell_.present(window(label)); }

bool GtkShell::BridgeHost::window_visible(const std::string& label) {
  return gtk_widget_get_visible(window(label).widget) == TRUE;
}

bool GtkShell::BridgeHost::window_focused(const std::string& label) {
  return gtk_window_is_active(GTK_WINDOW(window(label).widget)) == TRUE;
}

int GtkShell::BridgeHost::scale_factor(const std::string& label) {
  return gtk_widget_get_scale_factor(window(label).widget);
}

bridge::PixelSize GtkShell::BridgeHost::inner_size(const std::string& label) {
  const Window& target = window(label);
  const int scale = gtk_widget_get_scale_factor(target.widget);
  GtkWidget* content = GTK_WIDGET(target.view);
  return {gtk_widget_get_allocated_width(content) * scale,
          gtk_widget_get_allocated_height(content) * scale};
}

void GtkShell::BridgeHost::set_inner_size(const std::string& label, int width, int height) {
  GtkWidget* widget = window(label).widget;
  gtk_widget_set_size_request(widget, width, height);
  gtk_window_resize(GTK_WINDOW(widget), width, height);
}

Status<std::string> GtkShell::BridgeHost::start_dragging(const std::string& label) {
  Window& target = window(label);
  if (!target.pressed) return Failure{std::string("no pointer press to drag the window from")};
  gtk_window_begin_move_drag(GTK_WINDOW(target.widget), target.press_button, target.press_x,
                             target.press_y, target.press_time);
  target.pressed = false;
  return Done{};
}

void GtkShell::BridgeHost::toggle_maximize(const std::string& label) {
  GtkWindow* gtk_window = GTK_WINDOW(window(label).widget);
  if (gtk_window_is_maximized(gtk_window) == TRUE) {
    gtk_window_unmaximize(gtk_window);
  } else {
    gtk_window_maximize(gtk_window);
  }
}

void GtkShell::BridgeHost::close_window(const std::string& label) {
  gtk_window_close(GTK_WINDOW(window(label).widget));
}

void GtkShell::BridgeHost::destroy_window(const std::string& label) {
  // Destroyed once the current signal emission has returned.
  shell_.post_to_main([shell = &shell_, label] {
    if (Window* target = shell->find_window(label)) gtk_widget_destroy(target->widget);
  });
}

Status<std::string> GtkShell::BridgeHost::write_clipboard(SecretString text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gtk_target_list_add(list, gdk_atom_intern_static_string(kPasswordManagerHint), 0, kHintInfo);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  auto* owner = new ClipboardText{std::move(text)};
  const gboolean taken = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count),
                                                     &clipboard_get, &clipboard_clear, owner);
  gtk_target_table_free(targets, count);
  if (taken == FALSE) {
    delete owner;
    return Failure{std::string("cannot take the clipboard")};
  }
  return Done{};
}

Result<bool, std::string> GtkShell::BridgeHost::change_autostart(bridge::AutostartChange change) {
  std::error_code no_link;
  // Named as the desktop entry is, after the program's identifier; earlier releases named it
  // after the package.
  AutostartEntry autostart{g_get_user_config_dir(),
                           std::string(manifest::kIdentifier) + ".desktop",
                           std::string(manifest::kPackageName) + ".desktop",
                           shell_.context_->identity.display_name,
                           std::filesystem::read_symlink("/proc/self/exe", no_link),
                           {}};
  if (const char* bw = g_getenv("BRISKO_BW_PATH"); bw != nullptr && *bw != '\0') {
    autostart.environment.emplace_back("BRISKO_BW_PATH", bw);
  }
  switch (change) {
    case bridge::AutostartChange::kEnable:
      if (auto done = enable_autostart(autostart); !done) return Failure{done.error()};
      return true;
    case bridge::AutostartChange::kDisable:
      if (auto done = disable_autostart(autostart); !done) return Failure{done.error()};
      return false;
    case bridge::AutostartChange::kQuery:
      break;
  }
  return autostart_enabled(autostart);
}

Status<std::string> GtkShell::BridgeHost::open_url(const std::string& url) {
  // The browser starts with the user's environment, not the one set up for Brisko's pages.
  GdkDisplay* display = gdk_display_get_default();
  GAppLaunchContext* launch =
      display != nullptr ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                         : g_app_launch_context_new();
  for (const std::string& name : platform::withheld_from_children()) {
    g_app_launch_context_unsetenv(launch, name.c_str());
  }
  GError* error = nullptr;
  const gboolean opened = g_app_info_launch_default_for_uri(url.c_str(), launch, &error);
  g_object_unref(launch);
  if (opened == TRUE) return Done{};
  std::string text = error != nullptr ? error->message : "cannot open the URL";
  if (error != nullptr) g_error_free(error);
  return Failure{text};
}

void GtkShell::setup_page_bridge() {
  bridge_host_ = std::make_unique<BridgeHost>(*this);
  bridge_ = std::make_unique<bridge::PageBridge>(
      *bridge_host_, context_->identity,
      [this](platform::CommandInvocation invocation) {
        return hooks_.command_handler && hooks_.command_handler(std::move(invocation));
      },
      [this](const std::string& label, const std::string& name, bool resolved) {
        if (observer_ != nullptr) observer_->on_command_answered(label, name, resolved);
      });
}

}  // namespace brisko::shell::gtk
