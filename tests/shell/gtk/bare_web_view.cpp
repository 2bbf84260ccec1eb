// The least a GTK 3 + WebKitGTK 4.1 program can do to show a page and talk to it, as the floor
// the desktop benchmark measures Brisko's start beside: one frameless window of the overlay's
// size holding one web view, a page served from a custom scheme, and one message from the page
// answered. It runs with what Brisko keeps as well: WebKit's sandbox on, drawing without the GPU
// compositor, its web data in the private XDG folders the benchmark gives it.
//
// Out (one JSON object a line, "t" in milliseconds of the monotonic clock, as brisko_e2e_app):
//   {"event":"page-loaded","label":"main"}  {"event":"answered","label":"main","command":"hello"}

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <string_view>

#include "manifest/app_manifest.hpp"

namespace {

constexpr std::string_view kPage =
    "<!doctype html><html><head><meta charset=\"UTF-8\"><title>bare</title></head>"
    "<body><input id=\"q\" placeholder=\"Search\"><p id=\"reply\"></p><script>"
    "window.answer=(text)=>{document.getElementById('reply').textContent=text;};"
    "window.webkit.messageHandlers.bare.postMessage('hello');"
    "</script></body></html>";

void print(const char* event, const char* extra) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::printf("{\"event\":\"%s\",\"label\":\"main\"%s,\"t\":%.3f}\n", event, extra,
              std::chrono::duration<double, std::milli>(now).count());
  std::fflush(stdout);
}

void serve(WebKitURISchemeRequest* request, gpointer /*unused*/) {
  GInputStream* stream =
      g_memory_input_stream_new_from_data(kPage.data(), static_cast<gssize>(kPage.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(kPage.size()), "text/html");
  g_object_unref(stream);
}

void on_message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* /*result*/,
                gpointer view) {
  constexpr std::string_view kAnswer = "window.answer('hello back');";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), kAnswer.data(),
                                      static_cast<gssize>(kAnswer.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  print("answered", ",\"command\":\"hello\",\"ok\":true");
}

void on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer /*unused*/) {
  if (event == WEBKIT_LOAD_FINISHED) print("page-loaded", "");
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "bare", &serve, nullptr, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "bare");
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(&on_message), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), nullptr);
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  const brisko::platform::WindowSettings overlay = brisko::manifest::main_window_settings();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), overlay.inner_width, overlay.inner_height);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(&gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
