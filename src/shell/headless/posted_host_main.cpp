// brisko-posted-host: the program's real start-up over the headless shell, with its pages reached
// as the Windows program reaches them in WebView2. A page's posted message ({id, cmd, args,
// secret?}, the text WebView2 hands over as WebMessageAsJson) comes in on standard input and is
// decoded with the Windows host's codec; what the bridge sends a page leaves on standard output as
// the message the Windows host posts ({"settle": [...]} or {"event": [...]}). A test tool for
// driving the built pages in a browser engine: answers carry copied secrets as a page gets them.
//
// Standard input, one request a line:
//   <label> TAB <message>           a message posted by the page of window <label>
//   {"load":"<label>"}              the window's page began to load (before its first message)
//   {"id":N,"scripts":"<label>"}    the start-up scripts of the window's page, in order
//   {"id":N,"shell":true}           the windows, the clipboard, launch at login, the hotkeys,
//                                   the notifications and the opened URLs
//   {"hotkey":"pressed"|"released"} the first registered hotkey, as the desktop reports it
//   {"tray":"<item id>"}            a pick in the tray menu
//   {"close":"<label>"}             the window's close button
// Standard output, one JSON object a line:
//   {"ready":true}, {"post":"<label>","message":<message>}, {"id":N,"ok":<value>},
//   {"error":"<why>"} for a line that is none of the above, {"exit":N} after an exit request.

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "shell/bridge/posted_messages.hpp"
#include "shell/headless/headless_shell.hpp"
#include "shell/headless/standard_streams.hpp"

namespace {

using brisko::SecretString;
using brisko::shell::headless::HeadlessShell;
using brisko::shell::headless::LineOutput;
using nlohmann::json;

class PostedHost final : public brisko::shell::headless::ShellObserver {
 public:
  PostedHost(HeadlessShell& shell, LineOutput& out) : shell_(shell), out_(out) {}

  void on_event(const brisko::shell::headless::EventRecord& /*event*/) override {}
  void on_ready() override { out_.line(R"({"ready":true})"); }

  void on_page_script(const std::string& label, const SecretString& script) override {
    const std::optional<SecretString> message =
        brisko::shell::bridge::posted_message_for_script(script);
    if (!message) {
      error_line("the bridge ran a script that is no posted message in window " + label);
      return;
    }
    SecretString text;
    text.append(std::string_view(R"({"post":)"));
    text.append(json(label).dump());
    text.append(std::string_view(R"(,"message":)"));
    text.append(message->view());
    text.append(std::string_view("}"));
    out_.line(text.view());
  }

  // One request line, on the main thread.
  void handle(const std::string& text) {
    if (const auto tab = text.find('\t'); tab != std::string::npos) {
      post(text.substr(0, tab), std::string_view(text).substr(tab + 1));
      return;
    }
    const json request = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!request.is_object()) {
      error_line("neither a posted message nor a JSON object");
      return;
    }
    if (const auto load = request.find("load"); load != request.end() && load->is_string()) {
      shell_.load_page(load->get<std::string>());
    } else if (const auto hotkey = request.find("hotkey"); hotkey != request.end()) {
      const bool pressed = *hotkey == "pressed";
      if (!pressed && *hotkey != "released") return error_line("\"hotkey\" is pressed or released");
      if (!shell_.press_hotkey(pressed ? brisko::platform::HotkeyEventState::kPressed
                                       : brisko::platform::HotkeyEventState::kReleased)) {
        error_line("no hotkey registered");
      }
    } else if (const auto tray = request.find("tray"); tray != request.end() && tray->is_string()) {
      shell_.pick_tray_item(tray->get<std::string>());
    } else if (const auto close = request.find("close");
               close != request.end() && close->is_string()) {
      (void)shell_.deliver_window_event(close->get<std::string>(),
                                        brisko::platform::WindowEventKind::kCloseRequested);
    } else if (const auto scripts = request.find("scripts");
               scripts != request.end() && scripts->is_string()) {
      answer(request, brisko::shell::bridge::page_startup_scripts(scripts->get<std::string>()));
    } else if (request.contains("shell")) {
      answer(request, shell_state());
    } else {
      error_line("unknown request");
    }
  }

 private:
  void error_line(const std::string& why) { out_.line(json{{"error", why}}.dump()); }

  void answer(const json& request, const json& value) {
    out_.line(json{{"id", request.value("id", json())}, {"ok", value}}.dump());
  }

  // As the Windows host takes a message of one of the program's own pages: decoded, marked as
  // coming from the app's origin, and handed to the bridge, which checks the window's grants.
  void post(const std::string& label, std::string_view message_json) {
    std::optional<brisko::shell::bridge::PageMessage> message =
        brisko::shell::bridge::decode_posted_message(message_json);
    if (!message) return error_line("a posted message the codec refuses, in window " + label);
    message->from_app_origin = true;
    shell_.post_page_message(label, std::move(*message));
  }

  json shell_state() {
    json state;
    state["windows"] = json::object();
    for (const auto& [label, window] : shell_.windows()) {
      state["windows"][label] = {{"page", window.settings.page},
                                 {"width", window.settings.inner_width},
                                 {"height", window.settings.inner_height},
                                 {"visible", window.visible},
                                 {"focused", window.focused}};
    }
    const std::optional<SecretString> clipboard = shell_.clipboard();
    state["clipboard"] = clipboard ? json(std::string(clipboard->view())) : json();
    state["launch_at_login"] = shell_.launches_at_login();
    state["hotkeys"] = shell_.hotkeys();
    state["notifications"] = json::array();
    for (const auto& notification : shell_.notifications()) {
      state["notifications"].push_back(
          {{"title", notification.title}, {"body", notification.body}});
    }
    state["opened_urls"] = shell_.opened_urls();
    return state;
  }

  HeadlessShell& shell_;
  LineOutput& out_;
};

}  // namespace

int main() {
  LineOutput out;
  HeadlessShell shell;
  PostedHost host(shell, out);
  shell.set_observer(&host);
  return brisko::shell::headless::run_with_standard_streams(
      shell, out, [&host](const std::string& line) { host.handle(line); });
}
