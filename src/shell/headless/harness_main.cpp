// brisko-harness: the program's real start-up, state containers, dispatcher and command bodies
// over the headless shell, driven by JSON Lines on standard input and reporting on standard
// output (one JSON object per line each way). A test tool: answers carry what the core replied,
// copied secrets included, exactly as a page would receive them.

#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "app/dispatch/command_call.hpp"
#include "shell/headless/headless_shell.hpp"
#include "shell/headless/standard_streams.hpp"

namespace {

using brisko::SecretString;
using brisko::app::ArgsJson;
using brisko::shell::headless::HeadlessShell;
using brisko::shell::headless::LineOutput;

// The harness's answers: {"id":N,"<key>":<value>} with the value spliced in as the JSON text it is.
class Output final : public LineOutput {
 public:
  // A core reply can hold a copied secret, hence the SecretString; value_json and key are spliced
  // unescaped, so answer(7, "ok", "null") writes {"id":7,"ok":null}.
  void answer(std::int64_t id, std::string_view key, std::string_view value_json) {
    SecretString text;
    text.append("{\"id\":");
    text.append(std::to_string(id));
    text.append(",\"");
    text.append(key);
    text.append("\":");
    text.append(value_json);
    text.append("}");
    line(text.view());
  }
};

// Writes one invoked command's resolution as "ok" or its rejection as "err", under the request's
// id, whenever the shell settles it.
class HarnessResolver final : public brisko::platform::CommandResolver {
 public:
  HarnessResolver(Output& out, std::int64_t id) : out_(out), id_(id) {}
  void resolve(SecretString reply_json) override { out_.answer(id_, "ok", reply_json.view()); }
  void reject(SecretString rejection_json) override {
    out_.answer(id_, "err", rejection_json.view());
  }

 private:
  Output& out_;
  std::int64_t id_;
};

// Holds references to the shell and output, which main keeps alive for the whole run.
class Harness final : public brisko::shell::headless::ShellObserver {
 public:
  Harness(HeadlessShell& shell, Output& out) : shell_(shell), out_(out) {}

  // Events carry no id: the name is escaped by the JSON library and the payload spliced in as the
  // shell's JSON text.
  void on_event(const brisko::shell::headless::EventRecord& event) override {
    out_.line(R"({"event":)" + nlohmann::ordered_json(event.event).dump() + R"(,"payload":)" +
              event.payload_json + "}");
  }
  void on_ready() override { out_.line(R"({"ready":true})"); }

  // One request line, on the main thread.
  void handle(const std::string& text) {
    // Parsed without exceptions; a malformed line yields a discarded value and gets an error line,
    // since no id can be read.
    ArgsJson request = ArgsJson::parse(text, nullptr, /*allow_exceptions=*/false);
    if (request.is_discarded() || !request.is_object()) {
      error_line("not a JSON object");
      return;
    }
    const auto id_field = request.find("id");
    if (id_field == request.end() || !id_field->is_number_integer()) {
      error_line("a request needs a numeric \"id\"");
      return;
    }
    const auto id = id_field->get<std::int64_t>();
    // Serialises through the JSON library, so strings are escaped: fail("x") writes
    // {"id":N,"err":"x"}.
    auto answer = [&](std::string_view key, const nlohmann::ordered_json& value) {
      out_.answer(id, key, value.dump());
    };
    auto fail = [&](std::string_view why) { answer("err", std::string(why)); };

    // Only the first of these keys present is handled, in this order; others in the same line are
    // ignored.
    if (const auto it = request.find("invoke"); it != request.end()) {
      invoke(id, request, *it);
    } else if (const auto hotkey = request.find("hotkey"); hotkey != request.end()) {
      if (!hotkey->is_string() || (*hotkey != "pressed" && *hotkey != "released")) {
        fail("\"hotkey\" is \"pressed\" or \"released\"");
        return;
      }
      const auto state = *hotkey == "pressed" ? brisko::platform::HotkeyEventState::kPressed
                                              : brisko::platform::HotkeyEventState::kReleased;
      // Empty when no hotkey is registered; otherwise its value is the ok answer.
      if (auto fired = shell_.press_hotkey(state)) {
        answer("ok", *fired);
      } else {
        fail("no hotkey registered");
      }
    } else if (const auto tray = request.find("tray"); tray != request.end()) {
      if (!tray->is_string()) {
        fail("\"tray\" is a menu item id");
        return;
      }
      // The id is passed on unchecked; the answer is ok whatever the shell does with it.
      shell_.pick_tray_item(text_of(*tray));
      answer("ok", nullptr);
    } else if (const auto event = request.find("window_event"); event != request.end()) {
      window_event(*event, answer, fail);
    } else if (const auto clock = request.find("clock"); clock != request.end()) {
      move_clock(*clock, answer, fail);
    } else if (const auto service = request.find("hotkey_service"); service != request.end()) {
      refuse_hotkeys(*service, answer, fail);
    } else if (const auto failure = request.find("fail"); failure != request.end()) {
      inject_failure(*failure, answer, fail);
    } else if (const auto wait = request.find("wait"); wait != request.end()) {
      if (*wait != "idle") {
        fail("\"wait\" is \"idle\"");
        return;
      }
      shell_.wait_idle();
      answer("ok", nullptr);
    } else if (const auto query = request.find("query"); query != request.end()) {
      if (*query != "shell") {
        fail("\"query\" is \"shell\"");
        return;
      }
      answer("ok", shell_state());
    } else {
      fail("unknown request");
    }
  }

 private:
  // Copies out of the wiped string type ArgsJson holds; each caller first checks the value is a
  // string, since get_ref throws on any other type.
  static std::string text_of(const ArgsJson& value) {
    const auto& text = value.get_ref<const brisko::app::WipedString&>();
    return {text.data(), text.size()};
  }

  void error_line(std::string_view why) {
    nlohmann::ordered_json line;
    line["error"] = std::string(why);
    out_.line(line.dump());
  }

  // The command's answer is written later, by the HarnessResolver, when the shell resolves or
  // rejects it.
  void invoke(std::int64_t id, const ArgsJson& request, const ArgsJson& command) {
    if (!command.is_string()) {
      out_.answer(id, "err", nlohmann::ordered_json("\"invoke\" is a command name").dump());
      return;
    }
    // Arguments default to an empty object; given ones are re-serialised, whatever their JSON
    // type.
    SecretString args(std::string_view("{}"));
    if (const auto it = request.find("args"); it != request.end()) {
      const auto dumped = it->dump();
      args = SecretString(std::string_view(dumped.data(), dumped.size()));
    }
    // A window field that is not a string is ignored rather than refused.
    std::string window = "main";
    if (const auto it = request.find("window"); it != request.end() && it->is_string()) {
      window = text_of(*it);
    }
    shell_.invoke(text_of(command), std::move(args), std::move(window),
                  std::make_shared<HarnessResolver>(out_, id));
  }

  template <typename Answer, typename Fail>
  void window_event(const ArgsJson& event, Answer& answer, Fail& fail) {
    const auto label = event.find("label");
    const auto kind = event.find("event");
    if (!event.is_object() || label == event.end() || !label->is_string() || kind == event.end()) {
      fail("\"window_event\" needs \"label\" and \"event\"");
      return;
    }
    brisko::platform::WindowEventKind what{};
    if (*kind == "close_requested") {
      what = brisko::platform::WindowEventKind::kCloseRequested;
    } else if (*kind == "destroyed") {
      what = brisko::platform::WindowEventKind::kDestroyed;
    } else {
      fail("\"event\" is \"close_requested\" or \"destroyed\"");
      return;
    }
    // The answer reports whether the shell counted the window as closed.
    const bool closed = shell_.deliver_window_event(text_of(*label), what);
    answer("ok", nlohmann::ordered_json{{"closed", closed}});
  }

  template <typename Answer, typename Fail>
  void move_clock(const ArgsJson& clock, Answer& answer, Fail& fail) {
    auto& manual = shell_.manual_clock();
    // advance_ms wins when both are given; a non-integer in one falls through to the other.
    if (const auto advance = clock.find("advance_ms");
        advance != clock.end() && advance->is_number_integer()) {
      manual.advance(std::chrono::milliseconds(advance->get<std::int64_t>()));
    } else if (const auto set = clock.find("set_unix");
               set != clock.end() && set->is_number_integer()) {
      // Seconds are added to a default-constructed WallInstant.
      manual.set_wall(brisko::platform::WallInstant{} +
                      std::chrono::seconds(set->get<std::int64_t>()));
    } else {
      fail("\"clock\" needs an integer \"advance_ms\" or \"set_unix\"");
      return;
    }
    answer("ok", nullptr);
  }

  template <typename Answer, typename Fail>
  void refuse_hotkeys(const ArgsJson& service, Answer& answer, Fail& fail) {
    const auto refuse = service.find("refuse");
    if (refuse == service.end() || !refuse->is_array()) {
      fail("\"hotkey_service\" needs a \"refuse\" list");
      return;
    }
    std::vector<std::string> texts;
    // One non-string entry fails the whole list before the shell sees any of it.
    for (const auto& text : *refuse) {
      if (!text.is_string()) {
        fail("\"refuse\" lists hotkey texts");
        return;
      }
      texts.push_back(text_of(text));
    }
    shell_.set_refused_hotkeys(std::move(texts));
    answer("ok", nullptr);
  }

  template <typename Answer, typename Fail>
  void inject_failure(const ArgsJson& failure, Answer& answer, Fail& fail) {
    // An empty object names no failure and is refused.
    if (!failure.is_object() || failure.empty()) {
      fail("\"fail\" names \"notifications\" or \"window_build\"");
      return;
    }
    // Keys apply one by one: an unknown key or bad value fails the request, but keys handled
    // before it stay applied.
    for (const auto& [key, value] : failure.items()) {
      if (!value.is_null() && !value.is_string()) {
        fail("a failure is a text or null");
        return;
      }
      // null clears the failure with an empty optional; a string sets it to that text.
      std::optional<std::string> text;
      if (value.is_string()) {
        text = text_of(value);
      }
      if (key == "notifications") {
        shell_.set_notification_failure(std::move(text));
      } else if (key == "window_build") {
        shell_.set_window_build_failure(std::move(text));
      } else {
        fail("\"fail\" names \"notifications\" or \"window_build\"");
        return;
      }
    }
    answer("ok", nullptr);
  }

  // Builds the query reply: each window's three flags under its label, the shell's hotkeys, tray
  // item ids, and each notification's title and body.
  nlohmann::ordered_json shell_state() {
    nlohmann::ordered_json state;
    // Set first so that no windows gives {} rather than null; the two arrays below likewise.
    state["windows"] = nlohmann::ordered_json::object();
    for (const auto& [label, window] : shell_.windows()) {
      state["windows"][label] = {{"visible", window.visible},
                                 {"focusable", window.focusable},
                                 {"focused", window.focused}};
    }
    state["hotkeys"] = shell_.hotkeys();
    state["tray"] = nlohmann::ordered_json::array();
    for (const auto& item : shell_.tray_items()) {
      state["tray"].push_back(item.id);
    }
    state["notifications"] = nlohmann::ordered_json::array();
    for (const auto& notification : shell_.notifications()) {
      state["notifications"].push_back(
          {{"title", notification.title}, {"body", notification.body}});
    }
    return state;
  }

  HeadlessShell& shell_;
  Output& out_;
};

}  // namespace

int main() {
  Output out;
  HeadlessShell shell;
  Harness harness(shell, out);
  // Set before the run, so the ready line and events reach the harness.
  shell.set_observer(&harness);
  // Each line read from standard input goes to harness.handle; the run's result is the exit
  // status.
  return brisko::shell::headless::run_with_standard_streams(
      shell, out, [&harness](const std::string& line) { harness.handle(line); });
}
