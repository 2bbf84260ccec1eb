// The desktop program on a Wayland compositor (weston, see wayland-session.sh) with our own
// desktop portal on the session bus: the hotkey reaches the program only as the portal's
// Activated and Deactivated, and each press toggles the overlay, which takes the keyboard focus
// each time it is shown.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_app.hpp"
#include "fake_bw/fake_bw.hpp"

namespace brisko::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPortalControl =
    "gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /app/brisko/test "
    "--method app.brisko.test.FakePortal.";

class WaylandHotkeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* socket = std::getenv("BRISKO_WAYLAND_SOCKET");
    ASSERT_NE(socket, nullptr) << "run under wayland-session.sh";
    socket_ = socket;
    home_ = fs::temp_directory_path() / ("bw-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
    fake_.emplace();
    fake_->otherwise(FakeBwResponse{"", "not scripted", 1});
    app_.emplace(home_);
  }
  void TearDown() override {
    app_.reset();
    fake_.reset();
    fs::remove_all(home_);
  }

  // The person presses and lets go of the hotkey, as the desktop reports it.
  static void press(const std::string& token) {
    ASSERT_TRUE(run_capture(kPortalControl + "Press " + token));
  }
  static void release() { ASSERT_TRUE(run_capture(kPortalControl + "Release")); }
  // The program's report of the hotkey event in `state` ("pressed" or "released").
  std::optional<Json> wait_hotkey(const std::string& state) {
    return app_->wait_for([&](const Json& l) {
      return l.value("event", "") == "hotkey" && l.value("state", "") == state;
    });
  }

  // Starts the program on the compositor, with the terms accepted, and waits for the overlay.
  void start() {
    DesktopApp::Options options;
    options.preferences = kTermsAcceptedPreferences;
    // A Wayland session as the desktop gives it: the compositor's socket in the runtime folder
    // every program of the session shares, and no X display at all. GTK_USE_PORTAL as Plasma
    // sets it for GTK programs: GTK then asks the portal for its settings at start.
    options.env = {{"GDK_BACKEND", "wayland"},
                   {"XDG_RUNTIME_DIR", socket_.parent_path().string()},
                   {"WAYLAND_DISPLAY", socket_.filename().string()},
                   {"DISPLAY", ""},
                   {"GTK_USE_PORTAL", "1"}};
    app_->start(options);
    ASSERT_TRUE(app_->wait_event("ready", "", kStartDeadline)) << app_->activity();
    ASSERT_TRUE(app_->wait_event("page-loaded", "main", kStartDeadline)) << app_->activity();
    ASSERT_TRUE(app_->wait_state("main", true, true));
  }
  // The portal's calls since the last look.
  std::string new_calls() {
    const auto log = run_capture(kPortalControl + "Log");
    if (!log) return "no answer";
    // "(['a', 'b'],)\n": the calls are the quoted items.
    std::vector<std::string> calls;
    for (std::size_t at = log->find('\''); at != std::string::npos;) {
      const std::size_t end = log->find('\'', at + 1);
      calls.push_back(log->substr(at + 1, end - at - 1));
      at = log->find('\'', end + 1);
    }
    std::string fresh;
    for (std::size_t i = seen_; i < calls.size(); ++i)
      fresh += (fresh.empty() ? "" : "; ") + calls[i];
    seen_ = calls.size();
    return fresh;
  }

  fs::path socket_;
  std::size_t seen_ = 0;
  fs::path home_;
  std::optional<FakeBw> fake_;
  std::optional<DesktopApp> app_;
};

TEST_F(WaylandHotkeyTest, ThePortalsShortcutTogglesTheOverlayWhichTakesTheFocusEachTime) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Set-up bound the default hotkey through the portal, after registering the program.
  EXPECT_EQ(new_calls(),
            "Register brisko; CreateSession; BindShortcuts toggle-overlay=ALT+SHIFT+p");

  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    press("hide-" + std::to_string(round));
    const auto pressed = wait_hotkey("pressed");
    ASSERT_TRUE(pressed);
    EXPECT_EQ((*pressed)["text"], "Alt+Shift+P");
    EXPECT_TRUE(app_->wait_state("main", true, false));
    release();
    ASSERT_TRUE(wait_hotkey("released"));
    EXPECT_FALSE(app_->state("main").visible);  // the release changes nothing

    press("show-" + std::to_string(round));
    EXPECT_TRUE(app_->wait_state("main", true, true));
    // The compositor gave the overlay the keyboard (GTK's focus-in, from wl_keyboard.enter),
    // and the page knows it has the focus.
    const auto focused = app_->wait_for([](const Json& l) {
      return l.value("event", "") == "focus" && l.value("label", "") == "main" &&
             l.value("focused", false);
    });
    EXPECT_TRUE(focused) << "the overlay did not take the focus";
    // The page hears of it through its web process, a moment later.
    bool page_focused = false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!page_focused && std::chrono::steady_clock::now() < deadline) {
      page_focused = app_->eval("main", "return document.hasFocus();")["value"] == true;
      if (!page_focused) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(page_focused) << "the overlay's page does not have the focus";
    release();
  }
}

TEST_F(WaylandHotkeyTest, ARecordedHotkeyIsBoundInANewPortalSessionAndShownAsTheDesktopBoundIt) {
  ASSERT_NO_FATAL_FAILURE(start());
  (void)new_calls();
  // The desktop binds Ctrl+Alt+J instead of what the person recorded.
  ASSERT_TRUE(run_capture(kPortalControl + "SetNextBind bind Ctrl+Alt+J"));
  const auto committed = app_->eval(
      "main",
      "const b = window.__BRISKO__;"
      "await b.invoke('settings_hotkey_workflow',"
      "  {action: {kind: 'startRecording', sessionId: 'r1'}});"
      "return await b.invoke('settings_hotkey_workflow',"
      "  {action: {kind: 'commitRecording', sessionId: 'r1', shortcut: 'Ctrl+Alt+K'}});");
  ASSERT_EQ(committed["ok"], true) << committed.dump();
  EXPECT_EQ(committed["value"]["hotkey"], "Ctrl+Alt+J");
  // This portal is of version 1: one bind per session.
  EXPECT_EQ(new_calls(), "Close; CreateSession; BindShortcuts toggle-overlay=CTRL+ALT+k");
  const auto snapshot =
      app_->eval("main", "return await window.__BRISKO__.invoke('settings_get_snapshot');");
  EXPECT_EQ(snapshot["value"]["hotkey"], "Ctrl+Alt+J") << snapshot.dump();
  std::ifstream saved(app_->config_dir() / "app.brisko.desktop" / "preferences.json");
  const Json preferences = Json::parse(saved, nullptr, false);
  EXPECT_EQ(preferences.value("hotkey", ""), "Ctrl+Alt+K");  // what the person recorded

  press("after-recording");
  const auto pressed = wait_hotkey("pressed");
  ASSERT_TRUE(pressed);
  EXPECT_EQ((*pressed)["text"], "Ctrl+Alt+J");
  EXPECT_TRUE(app_->wait_state("main", true, false));
  release();
}

}  // namespace
}  // namespace brisko::testing
