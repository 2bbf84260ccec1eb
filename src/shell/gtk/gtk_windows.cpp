// Windows, their web views and the page server of the GTK shell; the pages' messages go to the
// shared page bridge.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string_view>

#include "manifest/app_manifest.hpp"
#include "manifest/embedded_assets.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/gtk_window_record.hpp"
#include "shell/gtk/idle_memory.hpp"
#include "shell/gtk/x11_hotkeys.hpp"

namespace brisko::shell::gtk {

namespace {

using fs_path = std::filesystem::path;

constexpr const char* kScheme = "brisko";
constexpr std::string_view kEmbeddedOrigin = "brisko://localhost";
constexpr const char* kMessageHandler = "brisko";

using platform::ShellStatus;

// Serves the embedded page files under the application origin, each with the content type of
// its extension; any other path is answered 404.
void serve_asset(WebKitURISchemeRequest* request, gpointer /*shell*/) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = manifest::find_asset(path != nullptr ? path : "");
  GBytes* bytes = nullptr;
  std::string type = "text/plain";
  int status = 200;
  if (asset) {
    type = std::string(manifest::content_type_for(path));
    bytes = g_bytes_new(asset->data(), asset->size());
  } else {
    status = 404;
    static constexpr std::string_view kNotFound = "Not Found";
    bytes = g_bytes_new_static(kNotFound.data(), kNotFound.size());
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status),
                                        status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Copies a JavaScript string property into a SecretString, wiping the intermediate buffer. The
// string is taken with its length, not up to a NUL: text can hold U+0000, and then both the copy
// and the wipe would stop short.
std::optional<SecretString> secret_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<SecretString> out;
  if (value != nullptr && jsc_value_is_string(value)) {
    if (GBytes* bytes = jsc_value_to_string_as_bytes(value); bytes != nullptr) {
      gsize size = 0;
      auto* text = static_cast<char*>(g_bytes_unref_to_data(bytes, &size));
      if (text != nullptr) {
        out = SecretString(std::string_view(text, size));
        secure_zero(text, size);
        g_free(text);
      }
    }
  }
  if (value != nullptr) g_object_unref(value);
  return out;
}

}  // namespace

namespace {

// ---------------------------------------------------------------- signal handlers

// The window stays for now: the core decides on its command thread, and destroys it then.
gboolean on_delete_event(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
  auto* window = static_cast<GtkShell::Window*>(data);
  window->shell->on_close_requested(*window);
  return TRUE;
}

void on_destroy(GtkWidget* /*widget*/, gpointer data) {
  auto* window = static_cast<GtkShell::Window*>(data);
  window->shell->on_destroyed(*window);
}

gboolean on_focus_in(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
  auto* window = static_cast<GtkShell::Window*>(data);
  window->shell->on_focus(*window, true);
  return FALSE;
}

gboolean on_focus_out(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
  auto* window = static_cast<GtkShell::Window*>(data);
  window->shell->on_focus(*window, false);
  return FALSE;
}

gboolean on_button_press(GtkWidget* /*widget*/, GdkEventButton* event, gpointer data) {
  auto* window = static_cast<GtkShell::Window*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
    window->pressed = true;
    window->press_button = static_cast<int>(event->button);
    window->press_x = static_cast<int>(event->x_root);
    window->press_y = static_cast<int>(event->y_root);
    window->press_time = event->time;
  }
  return FALSE;  // the page sees the press as well
}

void on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<GtkShell::Window*>(data);
  if (event == WEBKIT_LOAD_STARTED) window->shell->page_bridge().page_started(window->label);
  if (event == WEBKIT_LOAD_FINISHED) window->shell->on_page_loaded(*window);
}

// Only the program's own pages ever load: every navigation away from the application origin,
// and every new window, is refused.
gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* window = static_cast<GtkShell::Window*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!window->shell->is_app_uri(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView* /*view*/, WebKitNavigationAction* /*action*/,
                     gpointer /*data*/) {
  return nullptr;
}

void on_script_message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result,
                       gpointer data) {
  auto* window = static_cast<GtkShell::Window*>(data);
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  if (message == nullptr || !jsc_value_is_object(message)) return;
  bridge::PageMessage call;
  JSCValue* id = jsc_value_object_get_property(message, "id");
  const double number = jsc_value_is_number(id) ? jsc_value_to_double(id) : 0.0;
  g_object_unref(id);
  if (!(number >= 1.0 && number < 9007199254740992.0)) return;  // no call id: nothing to settle
  call.id = static_cast<std::uint64_t>(number);
  JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
  if (jsc_value_is_string(cmd)) {
    char* text = jsc_value_to_string(cmd);
    call.cmd = text;
    g_free(text);
  }
  g_object_unref(cmd);
  call.args = secret_property(message, "args").value_or(SecretString(std::string_view("{}")));
  call.secret = secret_property(message, "secret");
  call.from_app_origin = window->shell->is_app_uri(webkit_web_view_get_uri(window->view));
  window->shell->core_calls().page_message(window->label, std::move(call));
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason /*reason*/,
                               gpointer data) {
  // The page that made the calls still running is gone: their replies are for nobody.
  auto* window = static_cast<GtkShell::Window*>(data);
  window->shell->page_bridge().page_started(window->label);
  // A crashed page is loaded again so the window does not stay blank.
  webkit_web_view_reload(view);
}

}  // namespace

// ---------------------------------------------------------------- web context

void GtkShell::setup_web_context() {
  const std::string& identifier = context_->identity.identifier;
  const std::string data_dir = (fs_path(g_get_user_data_dir()) / identifier / "webview").string();
  const std::string cache_dir = (fs_path(g_get_user_cache_dir()) / identifier / "webview").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_sandbox_enabled(web_context_, TRUE);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(web_context_, kScheme, &serve_asset, this, nullptr);
  idle_memory_ = std::make_unique<IdleMemory>();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  app_origin_ = manifest::kUseDevServer ? std::string(manifest::kDevServerUrl)
                                        : std::string(kEmbeddedOrigin) + "/";
}

bool GtkShell::is_app_uri(const char* uri) const {
  return uri != nullptr && std::string_view(uri).starts_with(app_origin_);
}

std::string GtkShell::page_uri(const std::string& page) const {
  std::string_view relative = page;
  while (relative.starts_with('/')) relative.remove_prefix(1);
  return app_origin_ + std::string(relative);
}

// ---------------------------------------------------------------- windows

GtkShell::Window* GtkShell::find_window(const std::string& label) const {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

WebKitWebView* GtkShell::web_view(const std::string& label) const {
  const Window* window = find_window(label);
  return window == nullptr ? nullptr : window->view;
}

ShellStatus GtkShell::build_window(const platform::WindowSettings& settings) {
  return call_on_main<ShellStatus>([&]() -> ShellStatus {
    if (!context_ || web_context_ == nullptr)
      return Failure{std::string("the application is not built")};
    if (find_window(settings.label) != nullptr) {
      return Failure{"a window with label \"" + settings.label + "\" exists already"};
    }
    auto record = std::make_unique<Window>();
    Window& window = *record;
    window.shell = this;
    window.label = settings.label;
    window.settings = settings;

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window.widget = widget;
    GtkWindow* gtk_window = GTK_WINDOW(widget);
    gtk_window_set_title(gtk_window, settings.title.c_str());
    gtk_window_set_resizable(gtk_window, settings.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(gtk_window, settings.decorations ? TRUE : FALSE);
    gtk_window_set_keep_above(gtk_window, settings.always_on_top ? TRUE : FALSE);
    gtk_window_set_accept_focus(gtk_window, settings.focusable ? TRUE : FALSE);
    gtk_window_set_focus_on_map(gtk_window, settings.focusable ? TRUE : FALSE);
    gtk_window_set_default_size(gtk_window, settings.inner_width, settings.inner_height);
    if (settings.centered) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    if (settings.transparent) {
      // See-through where the page paints nothing (blending needs a compositor).
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
        gtk_widget_set_visual(widget, visual);
      }
      gtk_widget_set_app_paintable(widget, TRUE);
    }
    // A frameless window without client-side decorations draws no shadow: nothing to switch
    // off for settings.shadow.

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    window.content = content;
    if (settings.transparent) tell_surface(window);
    for (const std::string& source : bridge::page_startup_scripts(settings.label)) {
      WebKitUserScript* script =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }
    g_signal_connect(content, "script-message-received::brisko", G_CALLBACK(&on_script_message),
                     &window);
    webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                              "user-content-manager", content, nullptr));
    window.view = view;
    WebKitSettings* web = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(web, manifest::kUseDevServer ? TRUE : FALSE);
    webkit_settings_set_javascript_can_access_clipboard(web, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(web, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(web, FALSE);
    // The pages are small documents: drawing them without the GPU compositor starts the page
    // sooner and keeps the web process about 70 MB smaller.
    webkit_settings_set_hardware_acceleration_policy(web,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (settings.transparent) {
      const GdkRGBA clear{0.0, 0.0, 0.0, 0.0};
      webkit_web_view_set_background_color(view, &clear);
    }
    // The size is asked of the window itself, not of the view: a window that the user cannot
    // resize keeps at least its default size and never gets smaller unless it has a size
    // request of its own (GTK's fixed-size rule), and the overlay follows its page both ways.
    gtk_widget_set_size_request(widget, settings.inner_width, settings.inner_height);
    gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));

    g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), &window);
    g_signal_connect(view, "create", G_CALLBACK(&on_create), &window);
    g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), &window);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&on_web_process_terminated),
                     &window);
    g_signal_connect(view, "button-press-event", G_CALLBACK(&on_button_press), &window);
    g_signal_connect(widget, "delete-event", G_CALLBACK(&on_delete_event), &window);
    g_signal_connect(widget, "destroy", G_CALLBACK(&on_destroy), &window);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(&on_focus_in), &window);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(&on_focus_out), &window);

    windows_.emplace(settings.label, std::move(record));
    webkit_web_view_load_uri(view, page_uri(settings.page).c_str());
    gtk_widget_show(GTK_WIDGET(view));
    if (settings.visible) {
      present(window);
    } else {
      gtk_widget_realize(widget);
    }
    return Done{};
  });
}

void GtkShell::forget_window(Window& window) {
  g_signal_handlers_disconnect_by_data(window.widget, &window);
  g_signal_handlers_disconnect_by_data(window.view, &window);
  g_signal_handlers_disconnect_by_data(window.content, &window);
  // The view holds the content manager for as long as it needs it.
  if (window.surface_script != nullptr) webkit_user_script_unref(window.surface_script);
  window.surface_script = nullptr;
  g_object_unref(window.content);
  window.content = nullptr;
}

// Without a compositor nothing shows through a window: the unpainted part of an RGBA window is
// opaque black. The page then draws its panel over the whole window, square and without the
// shadow's margin; it learns this from the class "opaque-window" on its root element, set before
// its own scripts run and changed at once when a compositor starts or stops.
void GtkShell::tell_surface(Window& window) {
  const bool opaque = gdk_screen_is_composited(gtk_widget_get_screen(window.widget)) == FALSE;
  const std::string source =
      std::string("document.documentElement.classList.toggle('opaque-window', ") +
      (opaque ? "true" : "false") + ");";
  if (window.surface_script != nullptr) {
    webkit_user_content_manager_remove_script(window.content, window.surface_script);
    webkit_user_script_unref(window.surface_script);
  }
  window.surface_script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(window.content, window.surface_script);
  if (window.view != nullptr && is_app_uri(webkit_web_view_get_uri(window.view))) {
    webkit_web_view_evaluate_javascript(window.view, source.c_str(),
                                        static_cast<gssize>(source.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

void GtkShell::on_composited_changed() {
  for (auto& [label, window] : windows_) {
    if (window->settings.transparent) tell_surface(*window);
  }
}

void GtkShell::on_close_requested(Window& window) { core_.close_requested(window.label); }

void GtkShell::on_destroyed(Window& window) {
  const std::string label = window.label;
  forget_window(window);
  windows_.erase(label);  // `window` is gone from here on
  bridge_->window_gone(label);
  core_.window_event(label, platform::WindowEventKind::kDestroyed);
}

void GtkShell::on_focus(Window& window, bool focused) {
  const std::string label = window.label;
  if (observer_ != nullptr) observer_->on_window_focus(label, focused);
  // A window loses the focus when it is hidden: that is not the user leaving it, and a page
  // that hides its window on a blur would otherwise hide it again once it is shown anew (the
  // page hears the blur late, after the next show, on a busy machine or when the pointer's
  // focus rules move the focus without a window manager). Nor is it when the X focus still is
  // on the window: without a window manager, a window shown by the hotkey under the pointer
  // has the focus by the pointer first, and GDK reports it lost when our own focus request
  // moves it to the window while the hotkey's key grab lasts.
  const bool left = !focused && gtk_widget_get_visible(window.widget) == TRUE &&
                    !x11_has_input_focus(gtk_widget_get_window(window.widget));
  if (focused || left) bridge_->emit(label, focused ? "window:focus" : "window:blur", "null");
  core_.window_event(label, platform::WindowEventKind::kFocusChanged);
}

void GtkShell::on_page_loaded(Window& window) {
  if (idle_memory_) idle_memory_->page_loaded();
  if (observer_ != nullptr) observer_->on_page_loaded(window.label);
}

}  // namespace brisko::shell::gtk
