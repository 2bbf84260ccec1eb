// The desktop program as the display tests drive it: the real start-up over the GTK shell, plus a
// control channel on the standard streams. A test build only; the shipped `brisko` has none of
// this. It stays dumpable, unlike `brisko` (keep_memory_private): the tests and benchmarks read
// its memory figures from /proc, which a non-dumpable process keeps from them.
//
// Out (one JSON object a line, "t" in milliseconds of the monotonic clock):
//   {"event":"ready"} {"event":"page-loaded","label"} {"event":"answered","label","command","ok"}
//   {"event":"hotkey","text","state":"pressed"|"released"} {"event":"focus","label","focused"}
//   {"event":"eval","id","ok","value"}  {"event":"state","id","label","exists","visible"}
// In (one JSON object a line):
//   {"eval":ID,"label":L,"js":BODY}  BODY runs as an async function in the page of window L; the
//                                    value it returns comes back as JSON text
//   {"state":ID,"label":L}           whether window L exists and is visible
//   {"crash":ID,"label":L}           ends the web process of window L's page, as a crash would;
//                                    answered {"event":"crash","id"}

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/application/start.hpp"
#include "manifest/app_context.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace {

using brisko::shell::gtk::GtkShell;
using nlohmann::json;

std::mutex out_mutex;

void print(json line) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  line["t"] = std::chrono::duration<double, std::milli>(now).count();
  std::lock_guard lock(out_mutex);
  std::cout << line.dump() << std::endl;
}

class Reporter final : public brisko::shell::gtk::GtkShellObserver {
 public:
  void on_page_loaded(const std::string& label) override {
    print({{"event", "page-loaded"}, {"label", label}});
  }
  void on_command_answered(const std::string& label, const std::string& command,
                           bool resolved) override {
    print({{"event", "answered"}, {"label", label}, {"command", command}, {"ok", resolved}});
  }
  void on_hotkey(const std::string& text, brisko::platform::HotkeyEventState state) override {
    const bool pressed = state == brisko::platform::HotkeyEventState::kPressed;
    print({{"event", "hotkey"}, {"text", text}, {"state", pressed ? "pressed" : "released"}});
  }
  void on_window_focus(const std::string& label, bool focused) override {
    print({{"event", "focus"}, {"label", label}, {"focused", focused}});
  }
  void on_ready() override { print({{"event", "ready"}}); }
};

struct EvalRequest {
  long long id;
};

void evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<EvalRequest*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  json line = {{"event", "eval"}, {"id", request->id}};
  if (value == nullptr) {
    line["ok"] = false;
    line["value"] = error != nullptr ? error->message : "evaluation failed";
    if (error != nullptr) g_error_free(error);
  } else {
    line["ok"] = true;
    char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    line["value"] = text != nullptr ? text : "null";
    g_free(text);
    g_object_unref(value);
  }
  print(line);
  delete request;
}

void handle(GtkShell& shell, const std::string& text) {
  const json request = json::parse(text, nullptr, false);
  if (!request.is_object()) return;
  const std::string label = request.value("label", "main");
  if (request.contains("eval")) {
    const long long id = request["eval"].get<long long>();
    WebKitWebView* view = shell.web_view(label);
    if (view == nullptr) {
      print({{"event", "eval"}, {"id", id}, {"ok", false}, {"value", "no window " + label}});
      return;
    }
    const std::string body = request.value("js", "return null;");
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        &evaluated, new EvalRequest{id});
  } else if (request.contains("crash")) {
    if (WebKitWebView* view = shell.web_view(label)) webkit_web_view_terminate_web_process(view);
    print({{"event", "crash"}, {"id", request["crash"]}});
  } else if (request.contains("state")) {
    const auto visible = shell.is_visible(label);
    print({{"event", "state"},
           {"id", request["state"]},
           {"label", label},
           {"exists", shell.window_exists(label)},
           {"visible", visible.ok() && visible.value()}});
  }
}

}  // namespace

int main() {
  GtkShell shell;
  Reporter reporter;
  shell.set_observer(&reporter);
  // Requests are read on a thread of their own and handled on the main thread.
  std::thread([&shell] {
    std::string line;
    while (std::getline(std::cin, line)) {
      shell.post_to_main([&shell, line] { handle(shell, line); });
    }
  }).detach();
  const int code = brisko::app::run(shell, &brisko::manifest::build_app_context);
  print({{"event", "exit"}, {"code", code}});
  std::fflush(stdout);
  // The reading thread may still block on standard input.
  _exit(code);
}
