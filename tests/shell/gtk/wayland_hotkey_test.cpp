// The desktop program on a Wayland compositor (weston, see wayland-session.sh) with our own
// desktop portal on the session bus: the hotkey reaches the program only as the portal's
// Activated and Deactivated, and each press toggles the overlay, which takes the keyboard focus
// each time it is shown.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "wayland_desktop_test.hpp"

namespace brisko::testing {
namespace {

namespace fs = std::filesystem;

// Weston's desktop shell draws its panel, with a clock, across the top of the screen.
constexpr int kShellPanelHeight = 32;
// How far the panel's shadow reaches beyond the panel, below it, on screen.
constexpr int kShadowReach = 40;

struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

const std::string kPortalControl =
    "gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /app/brisko/test "
    "--method app.brisko.test.FakePortal.";

class WaylandHotkeyTest : public WaylandDesktopTest {
 protected:
  // The person presses and lets go of the hotkey, as the desktop reports it.
  static void press(const std::string& token) {
    ASSERT_TRUE(run_capture(kPortalControl + "Press " + token));
  }
  static void release() { ASSERT_TRUE(run_capture(kPortalControl + "Release")); }
  // The screen as the X server shows weston's output, kept as `name`.png beside the test's
  // other output for a look after a failure, once it has come to rest: weston repaints its window
  // on the X display a part at a time.
  static fs::path settled_capture(const std::string& name) {
    const fs::path folder = fs::current_path() / "wayland_hotkey-captures";
    fs::create_directories(folder);
    // Raw frames, which are alike byte for byte when the screen is.
    const auto frame = [&](const std::string& which) {
      const fs::path file = folder / (name + "-" + which + ".bmp");
      EXPECT_TRUE(run_capture("import -window root " + file.string())) << "no capture " << name;
      return file;
    };
    const auto contents = [](const fs::path& file) {
      std::ifstream in(file, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const fs::path last = frame("last");
    std::string seen = contents(last);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      std::string now = contents(frame("next"));
      const bool still = now == seen;
      seen = std::move(now);
      if (still) break;
    }
    const fs::path kept = folder / (name + ".png");
    {
      std::ofstream out(last, std::ios::binary);
      out << seen;
    }
    EXPECT_TRUE(run_capture("convert " + last.string() + " " + kept.string()));
    fs::remove(last);
    fs::remove(folder / (name + "-next.bmp"));
    return kept;
  }
  // A capture without the shell's panel, whose clock moves, as ImageMagick reads it.
  static std::string below_shell_panel(const fs::path& shot) {
    return "'" + shot.string() + "[1024x" + std::to_string(768 - kShellPanelHeight) + "+0+" +
           std::to_string(kShellPanelHeight) + "]'";
  }
  // Where a capture differs from the desktop as it was before the program started, below the
  // shell's panel; none when it differs nowhere. The faint edge of the shadow is not counted.
  std::optional<Area> changed_area(const fs::path& shot) {
    const auto box = run_capture(
        "compare -fuzz 6% " + below_shell_panel(shot) + " " + below_shell_panel(desktop_) +
        " -compose src -highlight-color white -lowlight-color black png:- 2>/dev/null |"
        " convert - +repage -trim -format '%w %h %X %Y' info: 2>/dev/null");
    Area area;
    if (!box ||
        std::sscanf(box->c_str(), "%d %d %d %d", &area.width, &area.height, &area.x, &area.y) !=
            4 ||
        area.x < 0) {
      return std::nullopt;
    }
    area.y += kShellPanelHeight;
    return area;
  }
  // The overlay's panel, in the window: its top edge and height.
  std::pair<double, double> panel() {
    const Json box =
        app_->eval("main",
                   "const r = document.querySelector('.shell').getBoundingClientRect();"
                   "return [r.top, r.height];");
    if (!box.contains("value") || !box["value"].is_array()) return {0.0, 0.0};
    return {box["value"][0].get<double>(), box["value"][1].get<double>()};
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

  // The portal's calls since the last look once they are `expected`, or all that came within a
  // generous wait: the program makes them while it goes on with other work.
  std::string until_calls(const std::string& expected) {
    std::string calls = new_calls();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (calls != expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
      const std::string more = new_calls();
      if (!more.empty()) calls += (calls.empty() ? "" : "; ") + more;
    }
    return calls;
  }
  fs::path desktop_;
  std::size_t seen_ = 0;
};

TEST_F(WaylandHotkeyTest, ThePortalsShortcutTogglesTheOverlayWhichTakesTheFocusEachTime) {
  desktop_ = settled_capture("desktop");
  ASSERT_NO_FATAL_FAILURE(start());
  // Set-up bound the default hotkey through the portal, after registering the program.
  const std::string bound =
      "Register app.brisko.desktop; CreateSession brisko_toggle_overlay "
      "toggle-overlay=ALT+SHIFT+p; "
      "BindShortcuts toggle-overlay=ALT+SHIFT+p";
  EXPECT_EQ(until_calls(bound), bound);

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
    // The compositor gave the overlay the keyboard, and the page knows it has the focus.
    EXPECT_TRUE(wait_overlay_focused()) << "the overlay did not take the focus";
    // The page hears of it through its web process, a moment later.
    bool page_focused = false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!page_focused && std::chrono::steady_clock::now() < deadline) {
      page_focused = app_->eval("main", "return document.hasFocus();")["value"] == true;
      if (!page_focused) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(page_focused) << "the overlay's page does not have the focus";
    // The desktop shows the panel whole, with its shadow, and nothing of the window below it:
    // no earlier frame, nor a window kept at another height than its page.
    // A notice that times out changes the panel meanwhile: the picture counts only when the
    // page's panel was the same before and after it.
    auto [top, height] = panel();
    fs::path shot;
    for (int tries = 0; tries < 5; ++tries) {
      shot = settled_capture("shown-" + std::to_string(round));
      const auto after = panel();
      if (after == std::pair{top, height}) break;
      std::tie(top, height) = after;
    }
    const auto shown = changed_area(shot);
    ASSERT_TRUE(shown) << "the overlay is not on the screen: " << shot;
    EXPECT_GE(shown->height, static_cast<int>(height)) << "the panel is not whole: " << shot;
    EXPECT_LE(shown->height, static_cast<int>(top + height) + kShadowReach)
        << "more than the panel on the screen: " << shot;
    release();
  }
}

TEST_F(WaylandHotkeyTest, ARecordedHotkeyIsBoundInANewPortalSessionAndShownAsTheDesktopBoundIt) {
  ASSERT_NO_FATAL_FAILURE(start());
  (void)new_calls();
  // The desktop binds Ctrl+Alt+J instead of what the person recorded.
  ASSERT_TRUE(run_capture(kPortalControl + "SetNextBind bind Ctrl+Alt+J"));
  const Json committed = record_hotkey("Ctrl+Alt+K");
  ASSERT_EQ(committed["ok"], true) << committed.dump();
  EXPECT_EQ(committed["value"]["hotkey"], "Ctrl+Alt+J");
  // This portal is of version 1: one bind per session.
  const std::string rebound =
      "Close; CreateSession brisko_toggle_overlay toggle-overlay=CTRL+ALT+k; "
      "BindShortcuts toggle-overlay=CTRL+ALT+k";
  EXPECT_EQ(until_calls(rebound), rebound);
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
