// The desktop program on a real KDE Plasma 5.27 desktop (kde-session.sh: KWin's Wayland
// compositor, kglobalaccel, KDE's portal backend and the desktop portal): the hotkey is pressed
// as a keyboard presses it, through KWin's input, and reaches the program only by way of
// kglobalaccel and the portal. Each press toggles the overlay, which has the focus when shown; a
// start never calls BindShortcuts (KDE opens System Settings for each); a restart finds KDE's
// record of the shortcut again, with the key the person chose there.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "wayland_desktop_test.hpp"

namespace brisko::testing {
namespace {

namespace fs = std::filesystem;

// Linux input key codes, as KWin's fake input takes them.
const std::string kAltShiftP = "56 42 25";
const std::string kCtrlAltK = "29 56 37";
// The same keys as kglobalaccel holds them (Qt key codes with modifier bits).
constexpr int kQtAltShiftP = 0x08000000 | 0x02000000 | 0x50;
constexpr int kQtCtrlAltK = 0x04000000 | 0x08000000 | 0x4b;

const std::string kGlobalAccel =
    "gdbus call --session --dest org.kde.kglobalaccel --object-path /kglobalaccel "
    "--method org.kde.KGlobalAccel.";

class KdeHotkeyTest : public WaylandDesktopTest {
 protected:
  void SetUp() override {
    WaylandDesktopTest::SetUp();
    const char* calls = std::getenv("BRISKO_PORTAL_CALLS");
    const char* in_scope = std::getenv("BRISKO_IN_APP_SCOPE");
    ASSERT_TRUE(calls != nullptr && in_scope != nullptr) << "run under kde-session.sh";
    calls_ = calls;
    // Started as the desktop starts it from its entry app.brisko.desktop.desktop: in the scope
    // that gives it its application id.
    program_ = home_ / "brisko-from-its-entry";
    std::ofstream(program_) << "#!/bin/sh\nexec \"" << in_scope << "\" app.brisko.desktop \""
                            << BRISKO_E2E_APP << "\"\n";
    fs::permissions(program_, fs::perms::owner_all);
  }
  // Starts the program (again), noting where the portal's calls of this start begin.
  void start_program() {
    seen_calls_ = portal_calls();
    start(program_);
  }

  // The portal's calls of this start so far, one word each, as dbus-monitor saw them.
  std::string portal_calls() const {
    std::ifstream in(calls_);
    std::string calls;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("method call", 0) != 0) continue;
      const auto at = line.find("member=");
      if (at != std::string::npos) calls += line.substr(at + 7) + " ";
    }
    return calls;
  }
  std::string calls_of_this_start() const { return portal_calls().substr(seen_calls_.size()); }

  // The person presses `keys` and lets go; the program reports the press and the release.
  void press(const std::string& keys, const std::string& shown) {
    ASSERT_TRUE(
        run_capture("WAYLAND_DISPLAY=" + socket_.string() + " " + BRISKO_FAKE_KEY + " " + keys))
        << "no key pressed";
    const auto pressed = wait_hotkey("pressed");
    ASSERT_TRUE(pressed) << "no press reached the program; KWin's log: " << kwin_log();
    EXPECT_EQ((*pressed)["text"], shown);
    ASSERT_TRUE(wait_hotkey("released"));
  }
  // Three presses: hidden, shown with the keyboard focus, hidden.
  void toggle_three_times(const std::string& keys, const std::string& shown) {
    for (int round = 1; round <= 3; ++round) {
      SCOPED_TRACE("press " + std::to_string(round));
      ASSERT_NO_FATAL_FAILURE(press(keys, shown));
      const bool visible = round == 2;
      ASSERT_TRUE(app_->wait_state("main", true, visible));
      if (visible) {
        EXPECT_TRUE(wait_overlay_focused()) << "the overlay did not take the focus";
        // KWin made it its active window (the test build's Wayland app id, and its title), which
        // KWin's own view may show a moment after GTK's on a loaded machine.
        EXPECT_EQ(until_kwin_active("brisko_e2e_app Brisko"), "brisko_e2e_app Brisko");
      }
    }
  }

  // kglobalaccel's action for a key: component, action, and their names; empty when none.
  static std::string action_for(int key) {
    const auto reply = run_capture(kGlobalAccel + "action " + std::to_string(key));
    return reply ? *reply : "";
  }
  // Gives the action that holds `from` the key `to`, as the person does in System Settings.
  static void rebind(int from, int to) {
    const std::string action = action_for(from);
    const auto open = action.find('[');
    const auto close = action.find(']');
    ASSERT_NE(open, std::string::npos) << "no action holds the key: " << action;
    ASSERT_TRUE(run_capture(kGlobalAccel + "setForeignShortcut \"" +
                            action.substr(open, close - open + 1) + "\" \"[" + std::to_string(to) +
                            "]\""));
  }
  // KWin's active window once it is `expected`, or the last one seen within a generous wait.
  std::string until_kwin_active(const std::string& expected) {
    std::string seen = kwin_active_window();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (seen != expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(200ms);
      seen = kwin_active_window();
    }
    return seen;
  }
  // The window KWin has made active, by its resource class and caption, as a KWin script sees it.
  std::string kwin_active_window() {
    const std::string marker = "BRISKO-ACTIVE-" + std::to_string(++scripts_) + " ";
    const fs::path script = home_ / ("active-" + std::to_string(scripts_) + ".js");
    std::ofstream(script) << "print(\"" << marker
                          << "\" + (workspace.activeClient ? workspace.activeClient.resourceClass"
                             " + \" \" + workspace.activeClient.caption : \"none\"));\n";
    const std::string scripting =
        "gdbus call --session --dest org.kde.KWin --object-path /Scripting "
        "--method org.kde.kwin.Scripting.";
    const std::string name = "brisko-active-" + std::to_string(scripts_);
    if (!run_capture(scripting + "loadScript " + script.string() + " " + name) ||
        !run_capture(scripting + "start")) {
      return "no script ran";
    }
    std::string seen = "no answer from the script";
    const char* log = std::getenv("BRISKO_KWIN_LOG");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (log != nullptr && std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(log);
      std::string line;
      bool found = false;
      while (!found && std::getline(in, line)) {
        const auto at = line.find(marker);
        if (at != std::string::npos) {
          seen = line.substr(at + marker.size());
          found = true;
        }
      }
      if (found) break;
      std::this_thread::sleep_for(50ms);
    }
    (void)run_capture(scripting + "unloadScript " + name);
    return seen;
  }
  static std::string kwin_log() {
    const char* log = std::getenv("BRISKO_KWIN_LOG");
    const auto tail = log != nullptr ? run_capture(std::string("tail -n 20 ") + log) : std::nullopt;
    return tail ? *tail : "";
  }

  fs::path calls_;
  fs::path program_;
  int scripts_ = 0;
  std::string seen_calls_;
};

TEST_F(KdeHotkeyTest, TheHotkeyTogglesTheOverlayAndARestartKeepsIt) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  // KDE bound the shortcut on creating the session, and said so: no BindShortcuts.
  EXPECT_EQ(calls_of_this_start(), "CreateSession ");
  // kglobalaccel holds the key for the component KDE names after the program's id, which the
  // portal read from the program's scope, and the session token, run together.
  EXPECT_EQ(action_for(kQtAltShiftP),
            "(['app.brisko.desktopbrisko_toggle_overlay', 'toggle-overlay', "
            "'app.brisko.desktopbrisko_toggle_overlay', 'Show or hide the Brisko search'],)\n");
  ASSERT_NO_FATAL_FAILURE(toggle_three_times(kAltShiftP, "Alt+Shift+P"));

  ASSERT_NO_FATAL_FAILURE(start_program());
  EXPECT_EQ(calls_of_this_start(), "CreateSession ");
  ASSERT_NO_FATAL_FAILURE(toggle_three_times(kAltShiftP, "Alt+Shift+P"));
}

TEST_F(KdeHotkeyTest, AKeyThePersonChoseInKdesSettingsSurvivesARestart) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  ASSERT_NO_FATAL_FAILURE(rebind(kQtAltShiftP, kQtCtrlAltK));
  ASSERT_NO_FATAL_FAILURE(start_program());
  EXPECT_EQ(calls_of_this_start(), "CreateSession ");
  // The program shows the key KDE bound, and that key toggles the overlay.
  const auto snapshot =
      app_->eval("main", "return await window.__BRISKO__.invoke('settings_get_snapshot');");
  EXPECT_EQ(snapshot["value"]["hotkey"], "Ctrl+Alt+K") << snapshot.dump();
  ASSERT_NO_FATAL_FAILURE(toggle_three_times(kCtrlAltK, "Ctrl+Alt+K"));
  // As it was, for the other tests of this desktop.
  ASSERT_NO_FATAL_FAILURE(rebind(kQtCtrlAltK, kQtAltShiftP));
}

// Version 1 of the portal rebinds through a new session, which has the same token and so finds
// KDE's same record, with the key it holds: the program shows that key, not the one recorded.
TEST_F(KdeHotkeyTest, ARecordingShowsTheKeyKdeKeeps) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  const Json committed = record_hotkey("Ctrl+Alt+J");
  ASSERT_EQ(committed["ok"], true) << committed.dump();
  EXPECT_EQ(committed["value"]["hotkey"], "Alt+Shift+P");
  EXPECT_EQ(calls_of_this_start(), "CreateSession CreateSession ");
  ASSERT_NO_FATAL_FAILURE(press(kAltShiftP, "Alt+Shift+P"));
  EXPECT_TRUE(app_->wait_state("main", true, false));
}

}  // namespace
}  // namespace brisko::testing
