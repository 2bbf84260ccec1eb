// The desktop program for the end-to-end tests: exactly the program's start-up over the GTK
// shell, plus a control channel through which the test reads what a person would see.
//
// Requests arrive as JSON lines on standard input; answers and notices leave as JSON lines on the
// file descriptor named by BRISKO_E2E_FD (default: standard output). Everything runs on the GTK
// main thread, where the shell's windows live.
//   {"id":1,"eval":{"window":"main","body":"return document.title"}}
//       runs an async function body in the window's page; ok = its JSON value
//   {"id":2,"shot":{"window":"main","path":"/tmp/x.png"}}
//       a PNG of the window's page as drawn, transparent where the page is
//   {"id":3,"windows":true}
//       per existing window: visible, active, the page's origin on the screen and its size
// Notices: {"event":"ready"}, {"event":"page_loaded","window":L},
//   {"event":"answered","window":L,"command":C,"ok":B}, {"event":"focus","window":L,"focused":B},
//   {"event":"hotkey","text":T,"pressed":B}.
// The input sent by the test itself (keys, pointer) goes through the X server, as a person's.

// The program's headers come before the X11 ones: Xlib defines macros (Status among them) that
// would rewrite them.
// clang-format off
#include "app/application/start.hpp"
#include "manifest/app_context.hpp"
#include "shell/gtk/gtk_shell.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
// clang-format on

namespace {

using brisko::shell::gtk::GtkShell;
using nlohmann::json;

const char* const kLabels[] = {"main", "settings", "terms"};

class Control final : public brisko::shell::gtk::GtkShellObserver {
 public:
  explicit Control(GtkShell& shell) : shell_(shell) {
    const char* fd_text = std::getenv("BRISKO_E2E_FD");
    out_fd_ = fd_text != nullptr ? std::atoi(fd_text) : STDOUT_FILENO;
    GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &on_input,
                   this);
    g_io_channel_unref(input);
  }

  void on_page_loaded(const std::string& label) override {
    send({{"event", "page_loaded"}, {"window", label}});
  }
  void on_command_answered(const std::string& label, const std::string& command,
                           bool resolved) override {
    send({{"event", "answered"}, {"window", label}, {"command", command}, {"ok", resolved}});
  }
  void on_hotkey(const std::string& text, brisko::platform::HotkeyEventState state) override {
    send({{"event", "hotkey"},
          {"text", text},
          {"pressed", state == brisko::platform::HotkeyEventState::kPressed}});
  }
  void on_window_focus(const std::string& label, bool focused) override {
    send({{"event", "focus"}, {"window", label}, {"focused", focused}});
  }
  void on_ready() override { send({{"event", "ready"}}); }

 private:
  struct Pending {
    Control* control;
    json id;
    std::string path;
  };

  void send(const json& line) const {
    std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace);
    text.push_back('\n');
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t put = ::write(out_fd_, text.data() + done, text.size() - done);
      if (put <= 0) return;
      done += static_cast<std::size_t>(put);
    }
  }

  void answer(const json& id, const json& value) const { send({{"id", id}, {"ok", value}}); }
  void refuse(const json& id, const std::string& text) const { send({{"id", id}, {"err", text}}); }

  static gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer data) {
    auto* self = static_cast<Control*>(data);
    if ((condition & G_IO_IN) == 0) return G_SOURCE_REMOVE;
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
      g_free(line);
      return G_SOURCE_REMOVE;
    }
    if (line != nullptr) {
      self->handle(std::string(line, length));
      g_free(line);
    }
    return G_SOURCE_CONTINUE;
  }

  void handle(const std::string& text) {
    const json request = json::parse(text, nullptr, false);
    if (!request.is_object()) return;
    const json id = request.value("id", json());
    if (request.contains("eval")) return evaluate(id, request["eval"]);
    if (request.contains("shot")) return snapshot(id, request["shot"]);
    if (request.contains("windows")) return answer(id, windows());
    refuse(id, "unknown request");
  }

  WebKitWebView* view_of(const json& id, const json& spec) {
    const std::string label = spec.value("window", "main");
    WebKitWebView* view = shell_.web_view(label);
    if (view == nullptr) refuse(id, "no window " + label);
    return view;
  }

  void evaluate(const json& id, const json& spec) {
    WebKitWebView* view = view_of(id, spec);
    if (view == nullptr) return;
    const std::string body = spec.value("body", "return null");
    auto* pending = new Pending{this, id, {}};
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        &on_evaluated, pending);
  }

  static void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (value == nullptr) {
      pending->control->refuse(pending->id, error != nullptr ? error->message : "failed");
      if (error != nullptr) g_error_free(error);
    } else {
      json reply;
      if (!jsc_value_is_undefined(value)) {
        char* text = jsc_value_to_json(value, 0);
        reply = text != nullptr ? json::parse(text, nullptr, false) : json();
        g_free(text);
      }
      pending->control->answer(pending->id, reply);
      g_object_unref(value);
    }
    delete pending;
  }

  void snapshot(const json& id, const json& spec) {
    WebKitWebView* view = view_of(id, spec);
    if (view == nullptr) return;
    auto* pending = new Pending{this, id, spec.value("path", "")};
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr,
                                 &on_snapshot, pending);
  }

  static void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    cairo_surface_t* surface =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (surface == nullptr) {
      pending->control->refuse(pending->id, error != nullptr ? error->message : "no snapshot");
      if (error != nullptr) g_error_free(error);
    } else {
      const cairo_status_t written = cairo_surface_write_to_png(surface, pending->path.c_str());
      cairo_surface_destroy(surface);
      if (written == CAIRO_STATUS_SUCCESS) {
        pending->control->answer(pending->id, pending->path);
      } else {
        pending->control->refuse(pending->id, cairo_status_to_string(written));
      }
    }
    delete pending;
  }

  json windows() const {
    json all = json::object();
    for (const char* label : kLabels) {
      WebKitWebView* view = shell_.web_view(label);
      if (view == nullptr) continue;
      GtkWidget* page = GTK_WIDGET(view);
      GtkWidget* top = gtk_widget_get_toplevel(page);
      // The page's top-left corner on the screen: the window's origin plus the page's offset.
      int x = 0;
      int y = 0;
      if (GdkWindow* own = gtk_widget_get_window(top)) gdk_window_get_origin(own, &x, &y);
      int dx = 0;
      int dy = 0;
      if (gtk_widget_translate_coordinates(page, top, 0, 0, &dx, &dy) == TRUE) {
        x += dx;
        y += dy;
      }
      json entry = {{"visible", gtk_widget_get_visible(top) == TRUE},
                    {"active", GTK_IS_WINDOW(top) && gtk_window_is_active(GTK_WINDOW(top)) == TRUE},
                    {"x", x},
                    {"y", y},
                    {"width", gtk_widget_get_allocated_width(page)},
                    {"height", gtk_widget_get_allocated_height(page)}};
      if (GdkWindow* own = gtk_widget_get_window(top); own != nullptr && GDK_IS_X11_WINDOW(own)) {
        entry["xid"] = static_cast<unsigned long>(gdk_x11_window_get_xid(own));
      }
      all[label] = entry;
    }
    return all;
  }

  GtkShell& shell_;
  int out_fd_ = STDOUT_FILENO;
};

}  // namespace

int main() {
  GtkShell shell;
  Control control(shell);
  shell.set_observer(&control);
  return brisko::app::run(shell, &brisko::manifest::build_app_context);
}
