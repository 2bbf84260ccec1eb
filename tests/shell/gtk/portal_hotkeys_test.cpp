// The portal client against a portal of our own (tests/support/portal/fake_portal.py) on the
// test's private session bus: the desktop binds (on BindShortcuts, or on CreateSession as KDE
// does), refuses, binds another trigger, closes the session, holds its answer back, and sends the
// shortcut's activations.

#include "shell/gtk/portal_hotkeys.hpp"

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/hotkey/hotkey_registration.hpp"
#include "app/hotkey/hotkey_state.hpp"
#include "app/preferences/user_preferences.hpp"

namespace brisko::shell::gtk {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace std::chrono_literals;

// The portal's log line of a CreateSession asking for `trigger`, in the session named `token`.
std::string created(const std::string& trigger,
                    const std::string& token = "brisko_toggle_overlay") {
  return "CreateSession " + token + " toggle-overlay=" + trigger;
}

const char* kControlPath = "/app/brisko/test";
const char* kControl = "app.brisko.test.FakePortal";

// The shell's hotkey service over the portal client, for the app's registration with fallbacks.
class Service final : public platform::HotkeyService {
 public:
  explicit Service(DesktopHotkeys& hotkeys) : hotkeys_(hotkeys) {}
  platform::ShellStatus register_hotkey(const std::string& text,
                                        platform::HotkeyHandler handler) override {
    return hotkeys_.register_hotkey(text, std::move(handler));
  }
  platform::ShellStatus unregister_hotkey(const std::string& text) override {
    return hotkeys_.unregister_hotkey(text);
  }
  std::optional<std::string> bound_trigger(const std::string& text) override {
    return hotkeys_.bound_trigger(text);
  }

 private:
  DesktopHotkeys& hotkeys_;
};

class PortalHotkeysTest : public ::testing::Test {
 protected:
  void TearDown() override {
    service_.reset();
    hotkeys_.reset();
    if (portal_ != nullptr) {
      g_subprocess_send_signal(portal_, SIGTERM);
      g_subprocess_wait(portal_, nullptr, nullptr);
      g_object_unref(portal_);
    }
    if (bus_ != nullptr) g_object_unref(bus_);
  }

  // Starts the portal with `arguments` and waits for it to own its name.
  void start_portal(std::vector<std::string> arguments) {
    std::vector<const char*> argv = {"/usr/bin/python3", BRISKO_FAKE_PORTAL};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    portal_ = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
    ASSERT_NE(portal_, nullptr) << error->message;
    GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(portal_));
    char* line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
    const std::string ready = line != nullptr ? line : "";
    g_free(line);
    g_object_unref(lines);
    ASSERT_EQ(ready, "ready");
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus_, nullptr);
  }

  void start(std::vector<std::string> arguments = {}) {
    start_portal(std::move(arguments));
    start_client();
  }
  // The program's side, as at each start of the program.
  void start_client() {
    service_.reset();
    hotkeys_.reset();
    hotkeys_ = std::make_unique<PortalHotkeys>(
        PortalHotkeys::Options{.app_id = "brisko", .answer_deadline = 2s},
        [this](const std::string& token) { tokens_.push_back(token); });
  }

  GVariant* control(const char* method, GVariant* parameters = nullptr) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.portal.Desktop", kControlPath, kControl, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    EXPECT_NE(reply, nullptr) << method << ": " << (error != nullptr ? error->message : "");
    g_clear_error(&error);
    return reply;
  }
  void tell(const char* method, GVariant* parameters = nullptr) {
    if (GVariant* reply = control(method, parameters)) g_variant_unref(reply);
  }
  void next_bind(const char* mode, const char* trigger = "") {
    tell("SetNextBind", g_variant_new("(ss)", mode, trigger));
  }
  std::vector<std::string> log() {
    std::vector<std::string> calls;
    GVariant* reply = control("Log");
    if (reply == nullptr) return calls;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(as)", &iter);
    const char* call = nullptr;
    while (g_variant_iter_next(iter, "&s", &call)) calls.emplace_back(call);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return calls;
  }
  unsigned sessions() {
    GVariant* reply = control("Sessions");
    guint32 count = 0;
    if (reply != nullptr) g_variant_get(reply, "(u)", &count);
    if (reply != nullptr) g_variant_unref(reply);
    return count;
  }
  // The desktop's signals reach the program on the main loop: turn it until `done` or 5 s.
  static bool turn_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(2000);
    }
    return done();
  }
  // Lets the signals the portal sent so far arrive: they come before the answer to a later call,
  // and are then waiting on the main loop.
  void settle() {
    (void)sessions();
    while (g_main_context_iteration(nullptr, FALSE) == TRUE) {
    }
  }

  platform::HotkeyHandler recorder() {
    return [this](const std::string& text, platform::HotkeyEventState state) {
      events_.push_back(text +
                        (state == platform::HotkeyEventState::kPressed ? " pressed" : " released"));
    };
  }

  Service& service() {
    if (!service_) service_ = std::make_unique<Service>(*hotkeys_);
    return *service_;
  }

  GSubprocess* portal_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::unique_ptr<PortalHotkeys> hotkeys_;
  std::vector<std::string> tokens_;
  std::vector<std::string> events_;
  std::unique_ptr<Service> service_;
};

TEST_F(PortalHotkeysTest, BindsTheHotkeyAfterRegisteringTheProgramAndReportsItsPresses) {
  start();
  EXPECT_EQ(hotkeys_->version(), 1U);
  ASSERT_TRUE(hotkeys_->register_hotkey("Alt+Shift+P", recorder()).ok());
  EXPECT_THAT(log(), ElementsAre("Register brisko", created("ALT+SHIFT+p"),
                                 "BindShortcuts toggle-overlay=ALT+SHIFT+p"));
  // The desktop bound what was asked for: nothing else to show.
  EXPECT_EQ(hotkeys_->bound_trigger("Alt+Shift+P"), std::nullopt);

  tell("Press", g_variant_new("(s)", "token-1"));
  tell("Press", g_variant_new("(s)", "token-1"));  // a repeat while held counts once
  tell("Release");
  ASSERT_TRUE(turn_until([&] { return events_.size() == 2; }));
  EXPECT_THAT(events_, ElementsAre("Alt+Shift+P pressed", "Alt+Shift+P released"));
  EXPECT_THAT(tokens_, ElementsAre("token-1"));

  tell("Press", g_variant_new("(s)", ""));
  ASSERT_TRUE(turn_until([&] { return events_.size() == 3; }));
  EXPECT_THAT(tokens_, ElementsAre("token-1", ""));

  ASSERT_TRUE(hotkeys_->unregister_hotkey("Alt+Shift+P").ok());
  EXPECT_EQ(sessions(), 0U);
  tell("Press", g_variant_new("(s)", "token-2"));
  settle();
  EXPECT_EQ(events_.size(), 3U);
}

TEST_F(PortalHotkeysTest, RefusedBindFailsSoTheFallbacksRun) {
  start();
  next_bind("refuse");
  next_bind("blank");  // listed, but bound to no key
  const auto outcome = register_hotkey_with_fallbacks(service(), "Ctrl+Alt+K", recorder());
  EXPECT_EQ(outcome, "CommandOrControl+Shift+P");
  EXPECT_THAT(
      log(), ElementsAre("Register brisko", created("CTRL+ALT+k"),
                         "BindShortcuts toggle-overlay=CTRL+ALT+k", "Close", created("ALT+SHIFT+p"),
                         "BindShortcuts toggle-overlay=ALT+SHIFT+p", "Close",
                         created("CTRL+SHIFT+p"), "BindShortcuts toggle-overlay=CTRL+SHIFT+p"));
  EXPECT_EQ(sessions(), 1U);  // the refused sessions were closed
}

TEST_F(PortalHotkeysTest, AnotherTriggerBoundIsASuccessShownAsTheHotkey) {
  start();
  next_bind("bind", "Ctrl+Alt+B");
  HotkeyState state;
  PreferencesState preferences;
  EXPECT_EQ(register_saved_hotkey(preferences, state, service(), recorder()), "Ctrl+Alt+B");
  EXPECT_EQ(state.current_hotkey, "Ctrl+Alt+B");
  tell("Press", g_variant_new("(s)", ""));
  ASSERT_TRUE(turn_until([&] { return !events_.empty(); }));
  EXPECT_THAT(events_, ElementsAre("Ctrl+Alt+B pressed"));
  // Withdrawn by the text shown.
  EXPECT_TRUE(hotkeys_->unregister_hotkey("Ctrl+Alt+B").ok());
  EXPECT_EQ(sessions(), 0U);
}

TEST_F(PortalHotkeysTest, SessionClosedByTheDesktopEndsTheHotkey) {
  start();
  ASSERT_TRUE(hotkeys_->register_hotkey("Alt+Shift+P", recorder()).ok());
  tell("CloseSessions");
  settle();
  EXPECT_FALSE(hotkeys_->unregister_hotkey("Alt+Shift+P").ok());
  tell("Press", g_variant_new("(s)", ""));
  settle();
  EXPECT_THAT(events_, IsEmpty());
  // A later registration asks for a session anew.
  ASSERT_TRUE(hotkeys_->register_hotkey("Alt+Shift+P", recorder()).ok());
  EXPECT_EQ(sessions(), 1U);
}

TEST_F(PortalHotkeysTest, RecordingRebindsThroughANewSessionOnVersionOne) {
  start();
  ASSERT_TRUE(hotkeys_->register_hotkey("Alt+Shift+P", recorder()).ok());
  ASSERT_TRUE(hotkeys_->unregister_hotkey("Alt+Shift+P").ok());
  EXPECT_EQ(sessions(), 0U);
  ASSERT_TRUE(hotkeys_->register_hotkey("Ctrl+Alt+K", recorder()).ok());
  // The closed session's name is free again: the desktop's record of the shortcut stays one.
  EXPECT_THAT(log(), ElementsAre("Register brisko", created("ALT+SHIFT+p"),
                                 "BindShortcuts toggle-overlay=ALT+SHIFT+p", "Close",
                                 created("CTRL+ALT+k"), "BindShortcuts toggle-overlay=CTRL+ALT+k"));
}

TEST_F(PortalHotkeysTest, RecordingRebindsThroughTheDesktopsDialogOnVersionTwo) {
  start({"--version", "2"});
  ASSERT_TRUE(hotkeys_->register_hotkey("Alt+Shift+P", recorder()).ok());
  // A recording withdraws the hotkey: its presses no longer count, its session stays.
  ASSERT_TRUE(hotkeys_->unregister_hotkey("Alt+Shift+P").ok());
  EXPECT_EQ(sessions(), 1U);
  tell("Press", g_variant_new("(s)", ""));
  settle();
  EXPECT_THAT(events_, IsEmpty());
  tell("Release");
  // Cancelled: the same hotkey comes back without asking the desktop.
  ASSERT_TRUE(hotkeys_->register_hotkey("Alt+Shift+P", recorder()).ok());
  ASSERT_TRUE(hotkeys_->unregister_hotkey("Alt+Shift+P").ok());
  // Committed: the desktop's dialog, where the person chose Ctrl+Alt+J.
  tell("SetNextConfigure", g_variant_new("(s)", "Ctrl+Alt+J"));
  ASSERT_TRUE(hotkeys_->register_hotkey("Ctrl+Alt+K", recorder()).ok());
  EXPECT_EQ(hotkeys_->bound_trigger("Ctrl+Alt+K"), "Ctrl+Alt+J");
  EXPECT_THAT(log(), ElementsAre("Register brisko", created("ALT+SHIFT+p"),
                                 "BindShortcuts toggle-overlay=ALT+SHIFT+p", "ConfigureShortcuts"));
  tell("Press", g_variant_new("(s)", ""));
  ASSERT_TRUE(turn_until([&] { return !events_.empty(); }));
  EXPECT_THAT(events_, ElementsAre("Ctrl+Alt+J pressed"));
  // A dialog closed without a change is a failed registration; the session stays for the
  // previous hotkey.
  ASSERT_TRUE(hotkeys_->unregister_hotkey("Ctrl+Alt+J").ok());
  tell("SetNextConfigure", g_variant_new("(s)", ""));
  EXPECT_FALSE(hotkeys_->register_hotkey("Ctrl+Alt+L", recorder()).ok());
  EXPECT_TRUE(hotkeys_->register_hotkey("Ctrl+Alt+J", recorder()).ok());
  EXPECT_EQ(sessions(), 1U);
}

// KDE Plasma 5.27: the shortcut goes with CreateSession, whose answer says what was bound; a
// BindShortcuts would only open System Settings.
TEST_F(PortalHotkeysTest, ADesktopThatBindsOnCreatingTheSessionIsBelievedWithoutBindShortcuts) {
  start({"--bind-on-create"});
  struct Case {
    const char* mode;
    const char* trigger;
    bool registered;
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {"bind", "", true, std::nullopt},
      {"bind", "Meta+Shift+P", true, "Meta+Shift+P"},  // the person's own choice, kept by KDE
      {"nothing", "", false, std::nullopt},
      {"blank", "", false, std::nullopt},  // listed, but kglobalaccel took no key
      {"refuse", "", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.trigger);
    next_bind(c.mode, c.trigger);
    EXPECT_EQ(hotkeys_->register_hotkey("Alt+Shift+P", recorder()).ok(), c.registered);
    EXPECT_EQ(hotkeys_->bound_trigger("Alt+Shift+P"), c.shown);
    if (c.registered) {
      tell("Press", g_variant_new("(s)", ""));
      ASSERT_TRUE(turn_until([&] { return !events_.empty(); }));
      EXPECT_EQ(events_.back(), (c.shown ? *c.shown : "Alt+Shift+P") + " pressed");
      tell("Release");
      ASSERT_TRUE(turn_until([&] { return events_.size() == 2; }));
      events_.clear();
      EXPECT_TRUE(hotkeys_->unregister_hotkey(c.shown ? *c.shown : "Alt+Shift+P").ok());
    }
    EXPECT_EQ(sessions(), 0U);  // a failed one was closed
  }
  EXPECT_THAT(log(), Not(Contains(HasSubstr("BindShortcuts"))));
}

TEST_F(PortalHotkeysTest, FallbacksOnADesktopThatBindsOnCreatingTheSessionNeverCallBind) {
  start({"--bind-on-create"});
  next_bind("nothing");
  EXPECT_EQ(register_hotkey_with_fallbacks(service(), "Ctrl+Alt+K", recorder()), "Alt+Shift+P");
  EXPECT_THAT(log(), ElementsAre("Register brisko", created("CTRL+ALT+k"), "Close",
                                 created("ALT+SHIFT+p")));
}

// The session's name is how KDE finds its record of the shortcut again at the next start.
TEST_F(PortalHotkeysTest, TheSessionIsNamedAlikeAtEveryStartAndApartWhileAnotherIsOpen) {
  start();
  ASSERT_TRUE(hotkeys_->register_hotkey("Alt+Shift+P", recorder()).ok());
  ASSERT_TRUE(hotkeys_->register_hotkey("Ctrl+Alt+K", recorder()).ok());
  EXPECT_EQ(sessions(), 2U);
  start_client();  // the program ends (its sessions closed) and starts again
  ASSERT_TRUE(hotkeys_->register_hotkey("Ctrl+Alt+K", recorder()).ok());
  EXPECT_THAT(log(), ElementsAre("Register brisko", created("ALT+SHIFT+p"),
                                 "BindShortcuts toggle-overlay=ALT+SHIFT+p",
                                 created("CTRL+ALT+k", "brisko_toggle_overlay_2"),
                                 "BindShortcuts toggle-overlay=CTRL+ALT+k", "Close", "Close",
                                 "Register brisko", created("CTRL+ALT+k"),
                                 "BindShortcuts toggle-overlay=CTRL+ALT+k"));
}

// The shell registers from a thread of its own: while the desktop takes its time to answer, the
// main loop keeps running, and the hotkey's presses arrive there.
TEST_F(PortalHotkeysTest, RegisteringFromAnotherThreadLeavesTheMainLoopRunning) {
  start();
  tell("HoldAnswers", g_variant_new("(b)", TRUE));
  std::thread::id handled_on;
  std::atomic<bool> registered = false;
  bool ok = false;
  std::thread registering([&] {
    ok = hotkeys_
             ->register_hotkey("Alt+Shift+P",
                               [&](const std::string& /*text*/, platform::HotkeyEventState) {
                                 handled_on = std::this_thread::get_id();
                               })
             .ok();
    registered = true;
  });
  // The request is made and its answer held back: the registration waits, and a source of the
  // main loop fires meanwhile.
  ASSERT_TRUE(turn_until([&] { return log().size() == 2; }));
  bool fired = false;
  g_idle_add(
      +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &fired);
  ASSERT_TRUE(turn_until([&] { return fired; }));
  EXPECT_FALSE(registered);
  tell("HoldAnswers", g_variant_new("(b)", FALSE));
  ASSERT_TRUE(turn_until([&] { return registered.load(); }));
  registering.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(log().size(), 3U);  // and BindShortcuts

  tell("Press", g_variant_new("(s)", "token-1"));
  ASSERT_TRUE(turn_until([&] { return handled_on != std::thread::id(); }));
  EXPECT_EQ(handled_on, std::this_thread::get_id());
  EXPECT_THAT(tokens_, ElementsAre("token-1"));
}

// The desktop's Closed now comes on the main loop while the registration still waits: it counts
// all the same.
TEST_F(PortalHotkeysTest, ASessionClosedWhileItsRegistrationWaitsIsNoHotkey) {
  start({"--bind-on-create"});
  tell("HoldAnswers", g_variant_new("(b)", TRUE));
  std::atomic<bool> registered = false;
  bool ok = true;
  std::thread registering([&] {
    ok = hotkeys_->register_hotkey("Alt+Shift+P", recorder()).ok();
    registered = true;
  });
  ASSERT_TRUE(turn_until([&] { return log().size() == 2; }));
  tell("CloseSessions");
  settle();
  tell("HoldAnswers", g_variant_new("(b)", FALSE));
  ASSERT_TRUE(turn_until([&] { return registered.load(); }));
  registering.join();
  EXPECT_FALSE(ok);
  tell("Press", g_variant_new("(s)", ""));
  settle();
  EXPECT_THAT(events_, IsEmpty());
  // Nothing is left of it: the next registration binds anew.
  ASSERT_TRUE(hotkeys_->register_hotkey("Alt+Shift+P", recorder()).ok());
  EXPECT_EQ(sessions(), 1U);
}

TEST_F(PortalHotkeysTest, WithoutTheInterfaceNothingRegisters) {
  start({"--no-shortcuts", "--no-registry"});
  EXPECT_EQ(hotkeys_->version(), 0U);
  EXPECT_FALSE(hotkeys_->register_hotkey("Alt+Shift+P", recorder()).ok());
  EXPECT_FALSE(register_hotkey_with_fallbacks(service(), std::nullopt, recorder()));
  EXPECT_THAT(log(), IsEmpty());  // a registry call that fails leaves no trace either
}

}  // namespace
}  // namespace brisko::shell::gtk
