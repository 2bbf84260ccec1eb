// The page protocol driven through the in-memory shell: pages post messages as the page script
// does, and the scripts the bridge runs in each page are read back.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/headless/headless_shell.hpp"

namespace brisko::shell::bridge {
namespace {

using headless::HeadlessShell;

// The program's commands, as the tests need them: "echo" answers with its arguments from another
// thread, "refuse" rejects with a JSON object, "hold" keeps its resolver for the test, "drop"
// lets it go unanswered; every other name is unknown.
class PageProtocol : public ::testing::Test {
 protected:
  // Installs the command handler, builds the app with version "0.4.1" (which app:version returns
  // later), then builds the main, settings and terms windows and loads a page in each.
  void SetUp() override {
    platform::AppHooks hooks;
    // Returning false means the handler does not know the command, and the page gets "command …
    // not found". "drop" returns true without answering, so the bridge settles it with "ended
    // without a reply".
    hooks.command_handler = [this](platform::CommandInvocation call) {
      if (call.command == "echo") {
        // The reply comes from a thread the shell spawned; post waits with wait_idle, so the
        // answer is in place before the test reads it.
        shell_.spawn([call = std::move(call)] { call.resolver->resolve(call.args_json); });
        return true;
      }
      if (call.command == "refuse") {
        call.resolver->reject(SecretString(std::string_view(R"({"code":"locked","n":[1,2]})")));
        return true;
      }
      if (call.command == "hold") {
        // The resolver is shared, so keeping it lets the test decide later whether and when the
        // call is answered.
        held_ = call.resolver;
        return true;
      }
      return call.command == "drop";
    };
    ASSERT_TRUE(shell_.build_app(
        platform::AppContext{{"Brisko", "0.4.1", "app.brisko.desktop"}, {}, {}, {}}, hooks));
    for (const char* label : {"main", "settings", "terms"}) {
      platform::WindowSettings settings;
      settings.label = label;
      settings.inner_width = 400;
      settings.inner_height = 300;
      ASSERT_TRUE(shell_.build_window(settings));
      shell_.load_page(label);
    }
  }

  // Sends a message the way the page script does. With app_origin set to false, the call acts as
  // one from another origin.
  void post(const std::string& label, std::uint64_t id, std::string cmd, std::string_view args,
            bool app_origin = true) {
    PageMessage message;
    message.id = id;
    message.cmd = std::move(cmd);
    message.args = SecretString(args);
    message.from_app_origin = app_origin;
    shell_.post_page_message(label, std::move(message));
    // Waiting for idle lets spawned replies finish before seen reads the page's scripts.
    shell_.wait_idle();
  }

  // What the page saw since the last look.
  std::vector<std::string> seen(const std::string& label) {
    // Each label remembers how many scripts were already returned, so each call yields only new
    // ones; a label not seen before starts at 0.
    std::vector<std::string> out;
    const std::vector<SecretString> scripts = shell_.page_scripts(label);
    std::size_t& from = read_[label];
    for (std::size_t i = from; i < scripts.size(); ++i) out.emplace_back(scripts[i].view());
    from = scripts.size();
    return out;
  }

  // The exact script the bridge runs to settle a call. For example, settle(7, true, "{}") gives
  // window.__BRISKO__.__settle(7,true,{});
  static std::string settle(std::uint64_t id, bool ok, const std::string& json) {
    return "window.__BRISKO__.__settle(" + std::to_string(id) + (ok ? ",true," : ",false,") + json +
           ");";
  }

  static std::string event(const std::string& name, const std::string& payload) {
    // The && guard makes the event script do nothing on a page where window.__BRISKO__ is absent.
    return "window.__BRISKO__&&window.__BRISKO__.__event(\"" + name + "\"," + payload + ");";
  }

  HeadlessShell shell_{[](const std::string&) { return std::nullopt; }};
  std::shared_ptr<platform::CommandResolver> held_;
  // Per window label, how many page scripts seen has already returned.
  std::map<std::string, std::size_t> read_;
};

// Each call gets one settle script with its own id. A rejection's JSON object passes through as
// the value with ok false, and every error from the bridge itself is a JSON string.
TEST_F(PageProtocol, EachCallIsSettledOnceByItsIdWithTheExactJsonValue) {
  struct Case {
    std::uint64_t id;
    const char* cmd;
    const char* args;
    bool app_origin;
    std::string settled;
  };
  const Case cases[] = {
      {7, "echo", R"({"q":"a\"b"})", true, settle(7, true, R"({"q":"a\"b"})")},
      {8, "refuse", "{}", true, settle(8, false, R"({"code":"locked","n":[1,2]})")},
      {9, "nope", "{}", true, settle(9, false, R"("command nope not found")")},
      {10, "drop", "{}", true, settle(10, false, R"("command drop ended without a reply")")},
      {11, "echo", "{}", false,
       settle(11, false, R"("commands are open only to the program's own pages")")},
      {12, "app:version", "{}", true, settle(12, true, R"("0.4.1")")},
      {13, "app:name", "[]", true, settle(13, false, R"("invalid arguments for app:name")")},
  };
  for (const Case& c : cases) {
    post("main", c.id, c.cmd, c.args, c.app_origin);
    EXPECT_EQ(seen("main"), std::vector<std::string>{c.settled}) << c.cmd;
  }
  // With id 0, the call's effect runs but no settle script is sent.
  post("main", 0, "echo", "{}");  // no call id: nothing to settle
  EXPECT_TRUE(seen("main").empty());
  // Replies go only to the calling page, so settings saw nothing.
  EXPECT_TRUE(seen("settings").empty());
}

TEST_F(PageProtocol, EventsReachOnlyThePagesThatListenUntilTheyStopOrLoadAgain) {
  post("terms", 1, "event:listen", R"({"event":"theme-changed"})");
  // Settings listens to a different event, so it serves as the page that must not hear
  // theme-changed.
  post("settings", 1, "event:listen", R"({"event":"other"})");
  EXPECT_EQ(seen("terms"), std::vector<std::string>{settle(1, true, "null")});
  (void)seen("settings");

  post("main", 1, "event:emit", R"({"event":"theme-changed","payload":{"theme":"dark"}})");
  // Main emitted but did not listen, so it gets only its own settle script.
  EXPECT_EQ(seen("main"), std::vector<std::string>{settle(1, true, "null")});
  EXPECT_EQ(seen("terms"), std::vector<std::string>{event("theme-changed", R"({"theme":"dark"})")});
  EXPECT_TRUE(seen("settings").empty());

  // The core's events take the same road; emit_to names one window.
  ASSERT_TRUE(shell_.emit_to_all("theme-changed", "null"));
  EXPECT_EQ(seen("terms"), std::vector<std::string>{event("theme-changed", "null")});
  // Settings still listens only to "other", so an event aimed at it by name is not delivered.
  post("main", 2, "event:emit_to", R"({"target":"settings","event":"theme-changed"})");
  EXPECT_TRUE(seen("settings").empty());
  post("main", 3, "event:emit_to", R"({"target":"terms","event":"theme-changed"})");
  EXPECT_EQ(seen("terms"), std::vector<std::string>{event("theme-changed", "null")});

  // After unlisten, terms no longer hears the event.
  post("terms", 2, "event:unlisten", R"({"event":"theme-changed"})");
  (void)seen("terms");
  ASSERT_TRUE(shell_.emit_to_all("theme-changed", "null"));
  EXPECT_TRUE(seen("terms").empty());

  post("settings", 2, "event:listen", R"({"event":"theme-changed"})");
  (void)seen("settings");
  // Loading the page again drops the listeners of the earlier load.
  shell_.load_page("settings");
  ASSERT_TRUE(shell_.emit_to_all("theme-changed", "null"));
  EXPECT_TRUE(seen("settings").empty());
}

TEST_F(PageProtocol, OperationsRunOnlyWhereGrantedAndOfferedAndForTheAppsOwnPages) {
  struct Case {
    const char* label;
    const char* op;
    const char* args;
    bool app_origin;
    const char* settled;
  };
  // The refusal texts show which check failed: the label's grant, the origin, the URL allow list,
  // whether the shell offers the operation, then the arguments. A height of 120.4 comes back as
  // 120.
  const Case cases[] = {
      {"settings", "window:set_size", R"({"width":10,"height":10})", true,
       R"("window:set_size is not allowed on window \"settings\"")"},
      {"main", "autostart:enable", "{}", true,
       R"("autostart:enable is not allowed on window \"main\"")"},
      {"main", "global_shortcut:register", R"({"shortcut":"Alt+K"})", true,
       R"("global_shortcut:register is not allowed on window \"main\"")"},
      {"main", "app:name", "{}", false, R"("app:name is not allowed on window \"main\"")"},
      {"terms", "opener:open_url", R"({"url":"file:///etc/passwd"})", true,
       R"("opener:open_url is not allowed for the URL \"file:///etc/passwd\"")"},
      {"main", "image:new", "{}", true, R"("image:new is not offered by this shell")"},
      {"main", "window:set_size", R"({"width":0,"height":10})", true,
       R"("invalid size for window:set_size")"},
      {"main", "clipboard:write_text", "{}", true,
       R"("invalid arguments for clipboard:write_text")"},
      {"main", "window:set_size", R"({"width":360,"height":120.4})", true, "null"},
      {"main", "window:inner_size", "{}", true, R"({"height":120,"width":360})"},
      {"settings", "autostart:enable", "{}", true, "null"},
      {"settings", "autostart:is_enabled", "{}", true, "true"},
      {"terms", "opener:open_url", R"({"url":"https://brisko.app/terms"})", true, "null"},
  };
  std::uint64_t id = 1;
  for (const Case& c : cases) {
    post(c.label, id, c.op, c.args, c.app_origin);
    // A reply starting with '"' is taken as a refusal, so every case expected to succeed here
    // settles with something other than a JSON string.
    const bool ok = std::string_view(c.settled).front() != '"';
    EXPECT_EQ(seen(c.label), std::vector<std::string>{settle(id, ok, c.settled)}) << c.op;
    ++id;
  }
  // Only the allowed URL was opened; the refused file URL never reached the opener.
  EXPECT_EQ(shell_.opened_urls(), std::vector<std::string>{"https://brisko.app/terms"});

  PageMessage copy;
  copy.id = 99;
  copy.cmd = "clipboard:write_text";
  // The text goes in the message's secret field with no args; the same operation with "{}" args
  // and no secret was refused as invalid arguments.
  copy.secret = SecretString(std::string_view("hunter2"));
  copy.from_app_origin = true;
  shell_.post_page_message("main", std::move(copy));
  EXPECT_EQ(seen("main"), std::vector<std::string>{settle(99, true, "null")});
  ASSERT_TRUE(shell_.clipboard().has_value());
  EXPECT_EQ(shell_.clipboard()->view(), "hunter2");
}

TEST_F(PageProtocol, AReplyReachesOnlyThePageLoadThatMadeTheCall) {
  // The held resolver belongs to the first load of main.
  post("main", 1, "hold", "{}");
  ASSERT_NE(held_, nullptr);
  shell_.load_page("main");  // the page numbers its calls from 1 anew
  post("main", 1, "echo", R"({"load":2})");
  EXPECT_EQ(seen("main"), std::vector<std::string>{settle(1, true, R"({"load":2})")});
  // The old load's answer must not settle the new load's call 1, so nothing reaches the page.
  held_->resolve(SecretString(std::string_view(R"({"load":1})")));
  shell_.wait_idle();
  EXPECT_TRUE(seen("main").empty());

  // A window built again under the same label is another page too.
  post("terms", 1, "hold", "{}");
  // held_ now holds the resolver of the call from terms. Destroying and rebuilding the window
  // makes its later answer go nowhere.
  ASSERT_TRUE(shell_.destroy_window("terms"));
  shell_.wait_idle();
  platform::WindowSettings again;
  again.label = "terms";
  ASSERT_TRUE(shell_.build_window(again));
  shell_.load_page("terms");
  (void)seen("terms");
  held_->resolve(SecretString(std::string_view("true")));
  shell_.wait_idle();
  EXPECT_TRUE(seen("terms").empty());
}

}  // namespace
}  // namespace brisko::shell::bridge
