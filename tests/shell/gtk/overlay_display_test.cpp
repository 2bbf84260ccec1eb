// The overlay as a person sees it on a desktop with a window manager (openbox), with and without
// a compositor (xcompmgr): its size and its pixels are read from the X server, the window's
// geometry as the window system has it and the screen as a root-window capture shows it, beside
// the page's own layout. Run by desktop-session.sh; BRISKO_DESKTOP_MODE says whether a
// compositor runs, BRISKO_DESKTOP_COLOUR is the wallpaper.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>

#include "desktop_app.hpp"
#include "fake_bw/fake_bw.hpp"
#include "window_pinger.hpp"

// Last: Xlib's macros (None, Status, True, ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace brisko::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kSessionKey = "c2Vzc2lvbi1rZXktZm9yLXRoZS1kaXNwbGF5LXRlc3Q=";
constexpr const char* kWrongPasswordStderr =
    "ERROR bitwarden_crypto::keys::master_key: error=The decryption operation failed\n\n"
    "ERROR bitwarden_core::client::internal: error=Cryptography error, The decryption operation "
    "failed\n\n"
    "ERROR bitwarden_core::key_management::crypto: error=Cryptography error, The decryption "
    "operation failed\n\n"
    "Cryptography error, The decryption operation failed";

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  [[nodiscard]] int bottom() const { return y + height; }
};

bool composited_desktop() {
  const char* mode = std::getenv("BRISKO_DESKTOP_MODE");
  return mode != nullptr && std::string(mode) == "full";
}

Rgb desktop_colour() {
  const char* text = std::getenv("BRISKO_DESKTOP_COLOUR");
  const unsigned long value = std::strtoul(text != nullptr ? text + 1 : "4a6785", nullptr, 16);
  return {static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
          static_cast<int>(value & 0xff)};
}

int distance(Rgb a, Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// The screen as the X server shows it, as xwininfo and a root-window capture read it.
class Screen {
 public:
  Screen() : display_(XOpenDisplay(nullptr)) {}
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  ~Screen() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  [[nodiscard]] bool open() const { return display_ != nullptr; }

  // The overlay's X window: the one titled with the product name.
  Window overlay() {
    const auto found = run_capture("xdotool search --name '^Brisko$' 2>/dev/null");
    if (!found || found->empty()) return 0;
    return std::stoul(found->substr(0, found->find('\n')));
  }

  // Where the window is on the screen and its size, when it is mapped.
  std::optional<Rect> geometry(Window window) {
    XWindowAttributes attributes;
    if (window == 0 || XGetWindowAttributes(display_, window, &attributes) == 0)
      return std::nullopt;
    if (attributes.map_state != IsViewable) return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return Rect{x, y, attributes.width, attributes.height};
  }

  // The pixels of a part of the screen, row by row.
  std::vector<Rgb> capture(const Rect& area) {
    std::vector<Rgb> pixels;
    if (area.width <= 0 || area.height <= 0) return pixels;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), area.x, area.y,
                              static_cast<unsigned>(area.width), static_cast<unsigned>(area.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    const auto channel = [](unsigned long pixel, unsigned long mask) {
      int shift = 0;
      while (mask != 0 && (mask & 1UL) == 0) {
        mask >>= 1U;
        ++shift;
      }
      return static_cast<int>((pixel >> shift) & mask);
    };
    pixels.reserve(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height));
    for (int row = 0; row < area.height; ++row) {
      for (int col = 0; col < area.width; ++col) {
        const unsigned long pixel = XGetPixel(image, col, row);
        pixels.push_back({channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                          channel(pixel, image->blue_mask)});
      }
    }
    XDestroyImage(image);
    return pixels;
  }

  [[nodiscard]] int height() const { return DisplayHeight(display_, DefaultScreen(display_)); }

  [[nodiscard]] bool compositor_running() const {
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display_));
    return XGetSelectionOwner(display_, XInternAtom(display_, name.c_str(), False)) != 0;
  }

 private:
  Display* display_;
};

// Share of the pixels farther than `tolerance` from `colour`, in per cent.
double percent_unlike(const std::vector<Rgb>& pixels, Rgb colour, int tolerance) {
  if (pixels.empty()) return 0.0;
  std::size_t unlike = 0;
  for (const Rgb& p : pixels) {
    if (distance(p, colour) > tolerance) ++unlike;
  }
  return 100.0 * static_cast<double>(unlike) / static_cast<double>(pixels.size());
}

std::size_t black_pixels(const std::vector<Rgb>& pixels) {
  std::size_t count = 0;
  for (const Rgb& p : pixels) {
    if (p.r < 6 && p.g < 6 && p.b < 6) ++count;
  }
  return count;
}

// Share of the pixels of two captures of one area that differ by more than `tolerance`, in per
// cent, leaving out a rectangle (in the area's coordinates).
double percent_changed(const std::vector<Rgb>& a, const std::vector<Rgb>& b, int width,
                       const Rect& skip, int tolerance) {
  if (a.size() != b.size() || a.empty() || width <= 0) return 100.0;
  std::size_t changed = 0;
  std::size_t counted = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int x = static_cast<int>(i % static_cast<std::size_t>(width));
    const int y = static_cast<int>(i / static_cast<std::size_t>(width));
    if (x >= skip.x && x < skip.x + skip.width && y >= skip.y && y < skip.bottom()) continue;
    ++counted;
    if (distance(a[i], b[i]) > tolerance) ++changed;
  }
  return counted == 0 ? 0.0 : 100.0 * static_cast<double>(changed) / static_cast<double>(counted);
}

std::string json_text(const std::string& text) { return Json(text).dump(); }

// The GL drivers a process has loaded (Mesa's, and the LLVM they bring), a line each.
std::string gl_drivers_of(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string drivers;
  std::string line;
  while (std::getline(maps, line)) {
    const auto path = line.find('/');
    if (path == std::string::npos) continue;
    const std::string file = line.substr(path);
    if ((file.find("/dri/") != std::string::npos || file.find("libLLVM") != std::string::npos) &&
        drivers.find(file) == std::string::npos) {
      drivers += file + "\n";
    }
  }
  return drivers;
}

class OverlayDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(screen_.open()) << "no X display";
    ASSERT_EQ(screen_.compositor_running(), composited_desktop())
        << "the desktop session is not what BRISKO_DESKTOP_MODE says";
    static int serial = 0;
    home_ = fs::temp_directory_path() /
            ("bo-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(home_);
    fs::create_directories(home_);
    script_bw();
    app_.emplace(home_);
  }
  void TearDown() override {
    app_.reset();
    fake_.reset();
    fs::remove_all(home_);
  }

  // A signed-in, locked account whose vault holds six items matching "git" and one more; its
  // sync takes `sync_delay_ms`, unlocking it with the right password `unlock_delay_ms`.
  void script_bw(int sync_delay_ms = 0, int unlock_delay_ms = 0) {
    fake_.emplace();
    const FakeBwResponse unlocked{R"({"serverUrl":"https://vault.bitwarden.com",)"
                                  R"("lastSync":"2026-12-16T01:33:34.680Z",)"
                                  R"("userEmail":"a@example.com","status":"unlocked"})"};
    const FakeBwResponse locked{R"({"serverUrl":"https://vault.bitwarden.com",)"
                                R"("lastSync":"2026-12-16T01:33:34.680Z",)"
                                R"("userEmail":"a@example.com","status":"locked"})"};
    Json items = Json::array();
    const char* names[] = {"GitHub", "GitLab", "Gitea", "Git notes", "GitKraken", "Gitpod", "Bank"};
    int n = 0;
    for (const char* name : names) {
      ++n;
      items.push_back({{"object", "item"},
                       {"id", "0b7e6f0e-000" + std::to_string(n) + "-4000-8000-00000000000" +
                                  std::to_string(n)},
                       {"type", 1},
                       {"name", name},
                       {"login",
                        {{"username", "user" + std::to_string(n)},
                         {"password", "pw" + std::to_string(n)},
                         {"uris", Json::array({{{"uri", "https://example.com"}}})}}}});
    }
    fake_->add({FakeBwMatch::kExact, {"status"}, {{"BW_SESSION", kSessionKey}}, {unlocked}});
    fake_->on({"status"}, locked);
    FakeBwResponse unlocking{kSessionKey};
    unlocking.delay_ms = unlock_delay_ms;
    fake_->add(
        {FakeBwMatch::kPrefix, {"--raw", "unlock"}, {{"BW_PASSWORD", kPassword}}, {unlocking}});
    // Any other password: the real CLI's (2026.9.0) answer, after a wait long enough to see.
    FakeBwResponse wrong{"", kWrongPasswordStderr, 1};
    wrong.delay_ms = 3000;
    fake_->add({FakeBwMatch::kPrefix, {"--raw", "unlock"}, {}, {wrong}});
    FakeBwResponse synced{"Syncing complete."};
    synced.delay_ms = sync_delay_ms;
    fake_->on({"sync"}, synced);
    fake_->on({"list", "items"}, FakeBwResponse{items.dump()});
    fake_->on({"--version"}, FakeBwResponse{"2026.9.0\n"});
    fake_->otherwise(FakeBwResponse{"", "not scripted", 1});
  }

  // An account not signed in yet, which `secret` signs in (after 2 s for any other);
  // signed in, its vault is locked. Choosing the server and signing in take `connect_delay_ms`
  // each.
  void script_signed_out(const std::string& secret, int connect_delay_ms = 0) {
    fake_.emplace();
    const FakeBwResponse signed_out{R"({"serverUrl":null,"lastSync":null,)"
                                    R"("status":"unauthenticated"})"};
    const FakeBwResponse locked{R"({"serverUrl":"https://vault.bitwarden.com",)"
                                R"("lastSync":"2026-12-16T01:33:34.680Z",)"
                                R"("userEmail":"a@example.com","status":"locked"})"};
    const fs::path signed_in = fake_->dir() / "signed-in";
    fake_->add({FakeBwMatch::kExact, {"status"}, {}, {locked}, {{signed_in, true}}});
    fake_->on({"status"}, signed_out);
    FakeBwResponse saved{"Saved."};
    saved.delay_ms = connect_delay_ms;
    fake_->add({FakeBwMatch::kPrefix, {"config", "server"}, {}, {saved}});
    FakeBwResponse accepted{"You are logged in!"};
    accepted.touch = {signed_in};
    accepted.delay_ms = connect_delay_ms;
    fake_->add(
        {FakeBwMatch::kExact, {"login", "--apikey"}, {{"BW_CLIENTSECRET", secret}}, {accepted}});
    FakeBwResponse refused{"", "client_id or client_secret is incorrect. Try again.", 1};
    refused.delay_ms = 2000;
    fake_->add({FakeBwMatch::kExact, {"login", "--apikey"}, {}, {refused}});
    fake_->on({"--version"}, FakeBwResponse{"2026.9.0\n"});
    fake_->otherwise(FakeBwResponse{"", "not scripted", 1});
  }

  // Polls `body` in the overlay page until it returns something other than false or null.
  Json until_page(const std::string& what, const std::string& body,
                  std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Json last;
    while (std::chrono::steady_clock::now() < deadline) {
      last = app_->eval("main", body);
      if (last["ok"] == true && !last["value"].is_null() && last["value"] != false) {
        return last["value"];
      }
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "the overlay never showed " << what << "; last: " << last.dump();
    return Json();
  }

  // The panel's box in the window and the body's bottom padding, in logical pixels.
  Json layout() {
    return app_->eval(
        "main",
        "const r = document.querySelector('.shell').getBoundingClientRect();"
        "const s = getComputedStyle(document.body);"
        "return {left: r.left, top: r.top, right: r.right, bottom: r.bottom,"
        " padding: parseFloat(s.paddingBottom),"
        " opaque: document.documentElement.classList.contains('opaque-window')};")["value"];
  }

  // Waits until the X window is mapped and ends where the panel needs it to: just below the
  // panel's margin with a compositor, at the panel's edge without one, the panel's height rounded
  // up to whole pixels as the page rounds it. Returns its geometry. Only the settled height fits:
  // while the window shrinks towards it, one pixel taller is a frame of the animation.
  std::optional<Rect> until_window_fits_panel(const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::optional<Rect> rect;
    Json box;
    while (std::chrono::steady_clock::now() < deadline) {
      rect = screen_.geometry(screen_.overlay());
      box = layout();
      if (rect && box.is_object()) {
        const double below = rect->height - box["bottom"].get<double>();
        const double margin = composited_desktop() ? box["padding"].get<double>() + 35.0 : 0.0;
        if (below >= margin && below < margin + 1.0) return rect;
      }
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << what << ": the window does not fit the panel; window "
                  << (rect ? std::to_string(rect->width) + "x" + std::to_string(rect->height)
                           : std::string("unmapped"))
                  << ", panel " << box.dump();
    return rect;
  }

  std::optional<Rect> until_window_height_at_least(int height) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::optional<Rect> rect;
    while (std::chrono::steady_clock::now() < deadline) {
      rect = screen_.geometry(screen_.overlay());
      if (rect && rect->height >= height) return rect;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "the window never grew to " << height << " px";
    return rect;
  }

  bool until_unmapped(std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!screen_.geometry(screen_.overlay())) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // What a person sees where a taller overlay was drawn before (`before`) and the overlay is
  // now `now`: below the window, across the panel's width, only the desktop; inside the window,
  // below the panel, the desktop through the see-through margin (a fading shadow at most) with a
  // compositor, and no black anywhere in the window without one.
  void expect_no_stale_frame(const Rect& before, const Rect& now, const std::string& when) {
    const Json box = layout();
    ASSERT_TRUE(box.is_object()) << when;
    const int left = now.x + static_cast<int>(box["left"].get<double>());
    const int right = now.x + static_cast<int>(box["right"].get<double>());
    const Rect below{left, now.bottom(), right - left, before.bottom() - now.bottom()};
    EXPECT_GT(below.height, 100) << when << ": the window did not get smaller";
    EXPECT_EQ(percent_unlike(screen_.capture(below), desktop_colour(), 2), 0.0)
        << when << ": the strip below the overlay is not the desktop";
    if (composited_desktop()) {
      // Below the panel only its fading shadow darkens the desktop; an old row's text or a
      // field's edge would stand out far more.
      const int panel_bottom = now.y + static_cast<int>(box["bottom"].get<double>());
      const Rect margin{left, panel_bottom, right - left, now.bottom() - panel_bottom};
      EXPECT_EQ(percent_unlike(screen_.capture(margin), desktop_colour(), 40), 0.0)
          << when << ": the see-through margin still shows an old frame";
    } else {
      EXPECT_TRUE(box["opaque"].get<bool>()) << "the page was not told to draw opaquely";
      EXPECT_EQ(black_pixels(screen_.capture(now)), 0U) << when << ": black in the window";
    }
  }

  // An element's box in the window, in pixels (the test display's scale is 1).
  std::optional<Rect> box_of(const std::string& selector) {
    const Json box =
        app_->eval("main", "const r = document.querySelector(" + json_text(selector) +
                               ").getBoundingClientRect();"
                               "return [Math.floor(r.left), Math.floor(r.top), Math.ceil(r.width),"
                               " Math.ceil(r.height)];")["value"];
    if (!box.is_array()) return std::nullopt;
    return Rect{box[0].get<int>(), box[1].get<int>(), box[2].get<int>(), box[3].get<int>()};
  }

  // Keeps a picture of part of the screen in BRISKO_DISPLAY_CAPTURES, when it is set, for a
  // person to look at.
  static void keep_capture(const Rect& area, const std::string& name) {
    const char* dir = std::getenv("BRISKO_DISPLAY_CAPTURES");
    if (dir == nullptr || *dir == '\0') return;
    run_capture("import -window root -crop " + std::to_string(area.width) + "x" +
                std::to_string(area.height) + "+" + std::to_string(area.x) + "+" +
                std::to_string(area.y) + " +repage '" + std::string(dir) + "/" + name + ".png'");
  }

  // Reads `area` of the screen while the page's `command` still waits for `bw`, until `shows`
  // accepts what is there: a capture counts only when the command had not answered after it.
  struct WhileRunning {
    std::vector<Rgb> pixels;  // the last capture that counted; none when bw ended before
    bool shown = false;
  };
  WhileRunning capture_while_running(const std::string& command, const std::string& label,
                                     const Rect& area,
                                     const std::function<bool(const std::vector<Rgb>&)>& shows) {
    WhileRunning seen;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto pixels = screen_.capture(area);
      if (answered(command, 0ms, label)) break;
      seen.pixels = std::move(pixels);
      if (shows(seen.pixels)) {
        seen.shown = true;
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    return seen;
  }

  // Presses Enter in the form that fills the window `form` and reads `button` (its box in the
  // window) from the screen while the `bw` run with `args` that the page's `command` starts
  // holds the program's main thread: it must no longer look idle. The run must take a while.
  void expect_busy_on_screen(const Rect& form, const Rect& button,
                             const std::vector<std::string>& args, const std::string& command) {
    const Rect on_screen{form.x + button.x, form.y + button.y, button.width, button.height};
    const auto idle = screen_.capture(on_screen);
    const std::size_t before = runs_of(args);
    ASSERT_TRUE(run_capture("xdotool key Return"));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (runs_of(args) == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(runs_of(args), before) << "bw was not started";
    const auto busy = capture_while_running(command, "main", on_screen, [&](const auto& pixels) {
      return percent_changed(idle, pixels, on_screen.width, Rect{}, 24) > 5.0;
    });
    ASSERT_FALSE(busy.pixels.empty()) << "bw had ended before the button was captured";
    EXPECT_TRUE(busy.shown) << "the button on screen did not change while bw ran";
  }

  // Waits for the notice `message` over the form that filled the window `form`; checks that the
  // window grew downwards to hold the form down to its `button`, and returns its geometry.
  std::optional<Rect> until_notice_over(const Rect& form, const std::string& message,
                                        const std::string& button) {
    until_page("the notice",
               "return document.querySelector('.inline-notice__message')"
               ".textContent === " +
                   json_text(message) + ";");
    const auto noticed = until_window_fits_panel("the notice over the form");
    if (!noticed) return noticed;
    EXPECT_GT(noticed->height, form.height);
    EXPECT_EQ(noticed->y, form.y) << "the top edge moved";
    const auto box = box_of(button);
    EXPECT_TRUE(box && box->bottom() <= noticed->height) << button << " is cut off";
    return noticed;
  }

  // What a person sees around the panel of the overlay `now`: in the window's see-through margin
  // the desktop under the panel's fading shadow at most (with a compositor), no black anywhere
  // in the window (without one), and, where a taller overlay `before` reached, the desktop.
  void expect_only_current_frame(const Rect& before, const Rect& now, const std::string& when) {
    const Json box = layout();
    ASSERT_TRUE(box.is_object()) << when;
    const int left = now.x + static_cast<int>(box["left"].get<double>());
    const int right = now.x + static_cast<int>(box["right"].get<double>());
    if (before.bottom() > now.bottom()) {
      const Rect below{left, now.bottom(), right - left, before.bottom() - now.bottom()};
      EXPECT_EQ(percent_unlike(screen_.capture(below), desktop_colour(), 2), 0.0)
          << when << ": the strip below the overlay is not the desktop";
    }
    if (composited_desktop()) {
      const int panel_top = now.y + static_cast<int>(box["top"].get<double>());
      const int panel_bottom = now.y + static_cast<int>(std::ceil(box["bottom"].get<double>()));
      const Rect above{left, now.y, right - left, panel_top - now.y};
      const Rect margin{left, panel_bottom, right - left, now.bottom() - panel_bottom};
      EXPECT_EQ(percent_unlike(screen_.capture(above), desktop_colour(), 40), 0.0)
          << when << ": the margin above the panel still shows an old frame";
      EXPECT_EQ(percent_unlike(screen_.capture(margin), desktop_colour(), 40), 0.0)
          << when << ": the margin below the panel still shows an old frame";
    } else {
      EXPECT_EQ(black_pixels(screen_.capture(now)), 0U) << when << ": black in the window";
    }
  }

  // The program started with the theme chosen in an earlier run; its page loaded.
  void start_in(const std::string& theme) {
    DesktopApp::Options options;
    options.preferences = kTermsAcceptedPreferences;
    app_->start(options);
    ASSERT_TRUE(app_->wait_event("page-loaded", "main", kStartDeadline)) << app_->activity();
    if (theme != "system") {
      // As chosen in an earlier run: the page reads the stored theme when it loads.
      app_->eval("main", "localStorage.setItem('brisko.theme', " + json_text(theme) +
                             "); setTimeout(() => location.reload(), 0); return null;");
      ASSERT_TRUE(app_->wait_event("page-loaded", "main", kStartDeadline)) << app_->activity();
    }
  }

  void start_locked(const std::string& theme = "system") {
    start_in(theme);
    if (::testing::Test::HasFatalFailure()) return;
    until_page("the unlock form with the focus",
               "const f = document.getElementById('unlock-form');"
               "return !f.classList.contains('is-hidden') &&"
               " document.activeElement === document.getElementById('unlock-password');");
  }

  // The program started signed out: the sign-in form on screen, the focus in its first field.
  std::optional<Rect> start_at_sign_in(const std::string& theme = "system") {
    start_in(theme);
    if (::testing::Test::HasFatalFailure()) return std::nullopt;
    until_page("the sign-in form with the focus",
               "return !document.getElementById('login-form').classList.contains('is-hidden') &&"
               " document.activeElement === document.getElementById('login-client-id');");
    return until_window_fits_panel("the sign-in form");
  }

  // Types a client id and, in the next field, `secret`, as a person does.
  void fill_sign_in(const std::string& secret) {
    type("user.client");
    ASSERT_TRUE(run_capture("xdotool key Tab"));
    until_page("the secret field focused",
               "return document.activeElement === document.getElementById('login-client-secret');");
    type(secret);
  }

  // Types the master password into the focused field and presses Enter, as a person does.
  void unlock() {
    type_password(kPassword);
    ASSERT_TRUE(run_capture("xdotool key Return"));
    until_search_ready();
  }

  void until_search_ready() {
    until_page("the search view, ready",
               "const i = document.getElementById('search-input');"
               "return !document.getElementById('results-view').classList.contains('is-hidden')"
               " && !i.disabled && document.activeElement === i;");
  }

  std::size_t runs_of(const std::vector<std::string>& args) const {
    const auto runs = fake_->runs();
    return static_cast<std::size_t>(std::count_if(
        runs.begin(), runs.end(), [&](const FakeBwRun& r) { return r.args == args; }));
  }

  std::optional<Json> answered(const std::string& command, std::chrono::milliseconds timeout,
                               const std::string& label = "main") {
    return app_->wait_for(
        [&](const Json& l) {
          return l.value("event", "") == "answered" && l.value("label", "") == label &&
                 l.value("command", "") == command;
        },
        timeout);
  }

  void type(const std::string& text) {
    ASSERT_TRUE(run_capture("xdotool type --delay 25 " + json_text(text)));
  }

  struct SignOutLink {
    Window window = 0;  // the settings window's
    Rect on_screen;
    Rect in_window;
  };

  // Clicks the link until `bw logout` starts: a click made before the window manager has put the
  // settings window where it was measured, or while another window covered the link, is lost.
  void click_sign_out(SignOutLink& link) {
    for (int attempt = 0; attempt < 3 && runs_of({"logout"}) == 0; ++attempt) {
      if (const auto placed = screen_.geometry(link.window)) {
        link.on_screen = {placed->x + link.in_window.x, placed->y + link.in_window.y,
                          link.in_window.width, link.in_window.height};
      }
      click(link.on_screen);
      const auto started = std::chrono::steady_clock::now() + 20s;
      while (runs_of({"logout"}) == 0 && std::chrono::steady_clock::now() < started) {
        std::this_thread::sleep_for(20ms);
      }
    }
  }

  // The program started locked, its settings window opened from the overlay, with a `bw logout`
  // that takes `logout_delay_ms`; where the window's Sign Out link is.
  std::optional<SignOutLink> start_at_sign_out(int logout_delay_ms) {
    FakeBwResponse signed_out{"You have logged out."};
    signed_out.delay_ms = logout_delay_ms;
    fake_->add({FakeBwMatch::kExact, {"logout"}, {}, {signed_out}});
    start_locked();
    if (::testing::Test::HasFatalFailure()) return std::nullopt;
    if (app_->eval("main", "return await window.__BRISKO__.invoke('open_settings');")["ok"] !=
            true ||
        !app_->wait_event("page-loaded", "settings", kStartDeadline)) {
      ADD_FAILURE() << "the settings window did not open; " << app_->activity();
      return std::nullopt;
    }
    Json link;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      link = app_->eval("settings",
                        "const a = document.getElementById('logout-button');"
                        "if (a.textContent !== 'Sign Out') return null;"
                        "const r = a.getBoundingClientRect();"
                        "return [Math.floor(r.left), Math.floor(r.top), Math.ceil(r.width),"
                        " Math.ceil(r.height)];")["value"];
      if (link.is_array()) break;
      std::this_thread::sleep_for(100ms);
    }
    const auto found = run_capture("xdotool search --name '^Settings$' 2>/dev/null");
    if (!link.is_array() || !found || found->empty()) {
      ADD_FAILURE() << "no Sign Out link in a settings window";
      return std::nullopt;
    }
    const Window window = std::stoul(found->substr(0, found->find('\n')));
    const auto placed = screen_.geometry(window);
    if (!placed) {
      ADD_FAILURE() << "the settings window is not mapped";
      return std::nullopt;
    }
    const Rect in_window{link[0].get<int>(), link[1].get<int>(), link[2].get<int>(),
                         link[3].get<int>()};
    return SignOutLink{
        window,
        {placed->x + in_window.x, placed->y + in_window.y, in_window.width, in_window.height},
        in_window};
  }

  // A click in the middle of `area`, and the hand moves off it again, as a person's does.
  static void click(const Rect& area) {
    ASSERT_TRUE(run_capture("xdotool mousemove --sync " + std::to_string(area.x + area.width / 2) +
                            " " + std::to_string(area.y + area.height / 2) +
                            " click 1 mousemove --sync 1000 700"));
  }

  // The link's blue (the light palette's, or its lighter blue under the pointer, which the click
  // may leave behind) gives way to the grey of a disabled link.
  static bool shows_disabled_link(const std::vector<Rgb>& link) {
    return percent_unlike(link, kLinkBlue, 40) == 100.0 &&
           percent_unlike(link, kHoverBlue, 40) == 100.0;
  }
  static constexpr Rgb kLinkBlue{0x25, 0x63, 0xeb};
  static constexpr Rgb kHoverBlue{0x1d, 0x4e, 0xd8};

  // Types into the focused password field until it holds `text`, as a person glancing at the
  // field does: keys sent before the window manager has given the window the keyboard are lost.
  void type_password(const std::string& text) {
    const std::string holds =
        "return document.getElementById('unlock-password').value === " + json_text(text) + ";";
    for (int attempt = 0; attempt < 3; ++attempt) {
      type(text);
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (std::chrono::steady_clock::now() < deadline) {
        if (app_->eval("main", holds)["value"] == true) return;
        std::this_thread::sleep_for(100ms);
      }
      ASSERT_TRUE(run_capture("xdotool key ctrl+a BackSpace"));
    }
    ADD_FAILURE() << "the password field never held the typed text";
  }

  Screen screen_;
  fs::path home_;
  std::optional<FakeBw> fake_;
  std::optional<DesktopApp> app_;
};

TEST_F(OverlayDisplayTest, TheOverlayShrinksBackAndShowsTheDesktopWhereItDrawsNothing) {
  start_locked();
  const auto unlock_form = until_window_fits_panel("the unlock form");
  ASSERT_TRUE(unlock_form);

  // Unlocking: the search panel replaces the taller unlock form.
  unlock();
  const auto search = until_window_fits_panel("the search panel after unlocking");
  ASSERT_TRUE(search);
  expect_no_stale_frame(*unlock_form, *search, "after unlocking");

  // Six rows, then Escape and the hotkey: the empty search panel again, and nothing of the rows.
  type("git");
  until_page("six rows", "return document.querySelectorAll('.result-item').length === 6;");
  const auto rows = until_window_height_at_least(search->height + 200);
  ASSERT_TRUE(rows);
  ASSERT_TRUE(until_window_fits_panel("the six rows"));
  const auto tall = screen_.geometry(screen_.overlay());
  ASSERT_TRUE(tall);
  ASSERT_TRUE(run_capture("xdotool key Escape"));
  ASSERT_TRUE(until_unmapped()) << "Escape did not hide the overlay";
  ASSERT_TRUE(run_capture("xdotool key alt+shift+p"));
  const auto again = until_window_fits_panel("the empty search panel shown again");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->height, search->height);
  expect_no_stale_frame(*tall, *again, "after a hide and a show");
  // All of it drawn while the program itself loaded no GL driver: the web process draws.
  EXPECT_EQ(gl_drivers_of(app_->pid()), "");
}

class OverlayThemeDisplayTest : public OverlayDisplayTest,
                                public ::testing::WithParamInterface<const char*> {};

// A wrong master password, in each theme: the busy button on screen while `bw` runs, the notice
// that grows the window downwards with the whole form inside it, the field ready for a new try,
// and after each change only the current state on screen.
TEST_P(OverlayThemeDisplayTest, ANoticeGrowsTheWindowDownwardsAndShrinksItBackWithoutATrace) {
  const std::string theme = GetParam();
  start_locked(theme);
  const auto form = until_window_fits_panel("the unlock form");
  ASSERT_TRUE(form);
  const std::string wrong = "not the master password";
  type_password(wrong);
  const auto button = box_of("#unlock-button");
  const auto field = box_of("#unlock-password");
  ASSERT_TRUE(button && field);
  // At start the sign-in form came first: nothing of it around the unlock form.
  expect_only_current_frame(*form, *form, theme + ": the unlock form at start");
  std::this_thread::sleep_for(500ms);  // the last paint of the typed text
  const auto idle_form = screen_.capture(*form);
  keep_capture(*form, theme + "-1-unlock-form");
  expect_busy_on_screen(*form, *button,
                        {"--raw", "unlock", "--passwordenv", "BW_PASSWORD", "--nointeraction"},
                        "bw_unlock");
  keep_capture(*form, theme + "-2-busy");

  // The notice: the CLI's sentence alone; the window taller, its top edge where it was, the
  // whole form inside it; the typed password selected in the focused field.
  const auto noticed = until_notice_over(
      *form, "bw failed: Cryptography error, The decryption operation failed", "#unlock-button");
  ASSERT_TRUE(noticed);
  const auto moved_button = box_of("#unlock-button");
  ASSERT_TRUE(moved_button);
  EXPECT_GT(moved_button->y, button->y) << "the notice is not above the form";
  // The notice comes with the reply; the button and the field are given back after it.
  until_page("the field focused with its text selected",
             "const i = document.getElementById('unlock-password');"
             "return document.activeElement === i && i.selectionStart === 0 &&"
             " i.selectionEnd === i.value.length && i.value.length > 0 &&"
             " !document.getElementById('unlock-button').disabled;");
  std::this_thread::sleep_for(300ms);
  keep_capture(*noticed, theme + "-3-notice");
  expect_only_current_frame(*form, *noticed, theme + ": the notice shown");

  // The notice hides itself: the window as before, and the screen as before the notice, but
  // for the field, whose text is now selected.
  until_page("the notice hidden",
             "return document.getElementById('status-banner')"
             ".classList.contains('is-hidden');",
             15s);
  const auto back = until_window_fits_panel("the unlock form after the notice");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->height, form->height);
  EXPECT_EQ(back->y, form->y);
  std::this_thread::sleep_for(500ms);
  keep_capture(*back, theme + "-4-notice-gone");
  expect_only_current_frame(*noticed, *back, theme + ": the notice hidden");
  const Rect field_area{field->x - 4, field->y - 4, field->width + 8, field->height + 8};
  EXPECT_LT(percent_changed(idle_form, screen_.capture(*back), back->width, field_area, 16), 0.5)
      << "the unlock form is not drawn as it was before the notice";

  // The right password: the search view, then rows, then a message in their place.
  ASSERT_TRUE(run_capture("xdotool key ctrl+a BackSpace"));
  unlock();
  const auto search = until_window_fits_panel("the search panel after unlocking");
  ASSERT_TRUE(search);
  EXPECT_EQ(search->y, form->y);
  keep_capture(*back, theme + "-5-search");
  expect_only_current_frame(*back, *search, theme + ": after unlocking");
  type("git");
  until_page("six rows", "return document.querySelectorAll('.result-item').length === 6;");
  const auto rows = until_window_fits_panel("the six rows");
  ASSERT_TRUE(rows);
  type("zz");
  until_page("the message",
             "return document.querySelector('.results-empty')?.textContent === 'No items found';");
  const auto message = until_window_fits_panel("the message in place of the rows");
  ASSERT_TRUE(message);
  std::this_thread::sleep_for(300ms);
  keep_capture(*rows, theme + "-6-message");
  expect_only_current_frame(*rows, *message, theme + ": the message in place of the rows");
}

TEST_F(OverlayDisplayTest, ANoticeNearTheScreensBottomGrowsTheWindowUpwardsInstead) {
  start_locked();
  const auto form = until_window_fits_panel("the unlock form");
  ASSERT_TRUE(form);
  // Dragged down by the user to just above the screen's bottom edge.
  const int low = screen_.height() - form->height - 10;
  ASSERT_TRUE(run_capture("xdotool windowmove " + std::to_string(screen_.overlay()) + " " +
                          std::to_string(form->x) + " " + std::to_string(low)));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::optional<Rect> moved;
  while (std::chrono::steady_clock::now() < deadline) {
    moved = screen_.geometry(screen_.overlay());
    if (moved && moved->y == low) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(moved && moved->y == low) << "the window manager did not move the window";
  type("not the master password");
  ASSERT_TRUE(run_capture("xdotool key Return"));
  const auto noticed = until_window_height_at_least(form->height + 20);
  ASSERT_TRUE(until_window_fits_panel("the notice near the bottom"));
  // Grown and moved up: the window manager may place the window after it has its new size.
  std::optional<Rect> now;
  const auto placed = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < placed) {
    now = screen_.geometry(screen_.overlay());
    if (now && now->y < low && now->bottom() <= screen_.height()) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(noticed && now);
  EXPECT_LE(now->bottom(), screen_.height()) << "the window reaches below the screen";
  EXPECT_LT(now->y, low) << "the window did not move up";
  EXPECT_EQ(now->x, form->x);
}

// A refused Connect, in each theme: its notice grows the window over the whole sign-in form; the
// accepted one leads to the unlock form, with nothing of the sign-in form left on screen.
TEST_P(OverlayThemeDisplayTest, ANoticeOverTheSignInFormThenTheUnlockFormLeaveNoTraceOfIt) {
  const std::string theme = GetParam();
  script_signed_out("the right secret");
  const auto form = start_at_sign_in(theme);
  ASSERT_TRUE(form);
  fill_sign_in("a wrong secret");
  const auto connect = box_of("#connect-button");
  ASSERT_TRUE(connect);
  std::this_thread::sleep_for(500ms);  // the last paint of the typed text
  expect_busy_on_screen(*form, *connect, {"login", "--apikey"}, "bw_login_apikey");
  const auto noticed = until_notice_over(
      *form, "bw failed: client_id or client_secret is incorrect. Try again.", "#connect-button");
  ASSERT_TRUE(noticed);
  std::this_thread::sleep_for(300ms);
  keep_capture(*noticed, theme + "-sign-in-1-notice");
  expect_only_current_frame(*form, *noticed, theme + ": the notice over the sign-in form");

  until_page("the secret field focused again",
             "return document.activeElement === document.getElementById('login-client-secret') &&"
             " !document.getElementById('connect-button').disabled;");
  ASSERT_TRUE(run_capture("xdotool key ctrl+a BackSpace"));
  type("the right secret");
  ASSERT_TRUE(run_capture("xdotool key Return"));
  until_page("the unlock form with the focus",
             "return !document.getElementById('unlock-form').classList.contains('is-hidden') &&"
             " document.activeElement === document.getElementById('unlock-password');");
  const auto unlock = until_window_fits_panel("the unlock form after signing in");
  ASSERT_TRUE(unlock);
  EXPECT_EQ(unlock->y, form->y) << "the top edge moved";
  std::this_thread::sleep_for(300ms);
  keep_capture(*noticed, theme + "-sign-in-2-unlock");
  expect_only_current_frame(*noticed, *unlock, theme + ": the unlock form after signing in");
}

TEST_F(OverlayDisplayTest, TheSettingsSignOutLinkIsBusyOnScreenWhileBwSignsOut) {
  auto link = start_at_sign_out(3000);
  ASSERT_TRUE(link);
  // The page's text is in before its paint is on the screen.
  std::vector<Rgb> idle;
  const auto painted = std::chrono::steady_clock::now() + 30s;
  do {
    idle = screen_.capture(link->on_screen);
    if (percent_unlike(idle, kLinkBlue, 40) < 99.0) break;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < painted);
  click_sign_out(*link);
  ASSERT_GT(runs_of({"logout"}), 0U) << "bw was not started";
  const auto busy = capture_while_running("bw_logout", "settings", link->on_screen,
                                          [](const auto& p) { return shows_disabled_link(p); });
  if (const auto window = screen_.geometry(link->window)) {
    keep_capture(*window, "settings-signing-out");
  }
  EXPECT_LT(percent_unlike(idle, kLinkBlue, 40), 99.0) << "the idle link shows no blue";
  ASSERT_FALSE(busy.pixels.empty()) << "bw had ended before the capture";
  EXPECT_TRUE(busy.shown) << "the link on screen still looked active while bw ran";
}

INSTANTIATE_TEST_SUITE_P(Themes, OverlayThemeDisplayTest, ::testing::Values("light", "dark"),
                         [](const auto& param_info) { return std::string(param_info.param); });

TEST_F(OverlayDisplayTest, ShownAgainUnderTheRestingPointerAfterACopyItStaysUp) {
  start_locked();
  const auto shown = until_window_fits_panel("the unlock form");
  ASSERT_TRUE(shown);
  // The pointer rests in the middle of the panel, where the overlay appears each time: without
  // a window manager the focus then follows the pointer as well as the shell's own requests.
  ASSERT_TRUE(run_capture("xdotool mousemove " + std::to_string(shown->x + shown->width / 2) + " " +
                          std::to_string(shown->y + 80)));
  unlock();
  for (int round = 1; round <= 3; ++round) {
    const std::string when = "round " + std::to_string(round);
    type("git");
    until_page("six rows", "return document.querySelectorAll('.result-item').length === 6;");
    ASSERT_TRUE(run_capture("xdotool key Return"));
    ASSERT_TRUE(until_unmapped()) << when << ": the copy did not hide the overlay";
    ASSERT_TRUE(run_capture("xdotool key alt+shift+p"));
    until_search_ready();
    // Typing lands in the search box of a window that stays up: a blur heard after the show
    // would have unmapped it by the time the keys arrive.
    type("gitl");
    until_page("the typed query",
               "return document.getElementById('search-input').value === 'gitl' &&"
               " document.querySelectorAll('.result-item').length > 0;");
    EXPECT_FALSE(until_unmapped(3s)) << when << ": the overlay was unmapped";
    ASSERT_TRUE(run_capture("xdotool key ctrl+a BackSpace"));
    until_page("an empty search box",
               "return document.getElementById('search-input').value === '';");
  }
}

TEST_F(OverlayDisplayTest, AfterItsWebProcessCrashedAPageHearsOnlyTheRepliesToItsOwnCalls) {
  // A sync that takes a while: the old page's refresh is still running when its process ends.
  script_bw(2500);
  start_locked();
  unlock();
  ASSERT_TRUE(answered("vault_refresh", 30s)) << "the refresh after unlocking";
  const std::size_t syncs = runs_of({"sync"});
  app_->eval("main", "window.__BRISKO__.invoke('vault_refresh').catch(() => {}); return null;");
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (runs_of({"sync"}) == syncs && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_GT(runs_of({"sync"}), syncs) << "the old page's refresh did not start";
  app_->crash_page("main");
  ASSERT_TRUE(app_->wait_event("page-loaded", "main", kStartDeadline))
      << "the page was not loaded again; " << app_->activity();

  // The new page numbers its calls from 1 again and refreshes the vault itself; it hears that
  // refresh's reply, and the old page's reply reaches no call at all.
  until_search_ready();
  EXPECT_TRUE(answered("vault_refresh", 30s)) << "the new page's refresh was not answered";
  EXPECT_FALSE(answered("vault_refresh", 3s)) << "a reply to the old page reached the new one";
}

// While a command waits for `bw`, the program goes on answering the window manager's pings to the
// window whose page called it, with the page's busy state on screen throughout; a hotkey press
// made meanwhile takes effect only once the command has answered.
class OverlayPingDisplayTest : public OverlayDisplayTest {
 protected:
  // A desktop calls a window not responding after 5 s without an answer; a program that keeps
  // its loop going answers well within this, on a loaded machine too.
  static constexpr auto kLargestGap = 2s;

  struct Wait {
    SteadyTime began;     // when the test saw the first `bw` run start
    SteadyTime answered;  // when the program answered the page (its own clock)
    std::size_t samples = 0;
    std::size_t not_busy = 0;
  };

  SteadyTime answering_since_;

  // Starts pinging `window` and waits for the first answer, which an idle program gives.
  std::unique_ptr<WindowPinger> ping(unsigned long window) {
    auto pinger = std::make_unique<WindowPinger>(window, 500ms);
    EXPECT_TRUE(pinger->connected()) << "no window to ping";
    EXPECT_TRUE(pinger->wait_answered(30s)) << "the idle program answered no ping";
    answering_since_ = std::chrono::steady_clock::now();
    return pinger;
  }

  // The figures of the pings from the first answer up to now, while the program is idle or
  // takes typing: what a live loop gives on this machine.
  void report_idle(const WindowPinger& pinger) const {
    std::cout
        << "[ pings    ] idle: "
        << ping_figures(pinger.pings(), answering_since_, std::chrono::steady_clock::now()).text()
        << std::endl;
  }

  // `start` (a key, a click) makes the page call `command`, which runs `bw` with arguments
  // beginning with `args`; once that run has started and the page's busy look is on screen,
  // `meanwhile` runs, then `area` of the screen is sampled until the page of `label` hears the
  // reply. `busy` judges each sample against the first one.
  std::optional<Wait> watch(
      const std::vector<std::string>& args, const std::string& command, const std::string& label,
      const Rect& area, const std::function<void()>& start,
      const std::function<bool(const std::vector<Rgb>& busy_look, const std::vector<Rgb>&)>& busy,
      const std::function<void()>& meanwhile) {
    const std::size_t before = runs_starting(args);
    start();
    const auto started = std::chrono::steady_clock::now() + 30s;
    while (runs_starting(args) == before && std::chrono::steady_clock::now() < started) {
      std::this_thread::sleep_for(20ms);
    }
    Wait wait;
    wait.began = std::chrono::steady_clock::now();
    if (runs_starting(args) == before) {
      ADD_FAILURE() << "bw " << args.front() << " did not start";
      return std::nullopt;
    }
    std::this_thread::sleep_for(400ms);
    const auto busy_look = screen_.capture(area);
    keep_capture(area, "pings-" + command + "-busy");
    if (answered(command, 0ms, label)) {
      ADD_FAILURE() << command << " had answered before its busy state was captured";
      return std::nullopt;
    }
    meanwhile();
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (const auto reply = answered(command, 250ms, label)) {
        wait.answered = SteadyTime(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double, std::milli>((*reply)["t"].get<double>())));
        return wait;
      }
      ++wait.samples;
      if (!busy(busy_look, screen_.capture(area))) ++wait.not_busy;
    }
    ADD_FAILURE() << command << " never answered; " << app_->activity();
    return std::nullopt;
  }

  // The figures of the pings sent while `bw` ran, on the test's output; no gap as long as a
  // desktop's patience, and the busy state on screen in every sample.
  static void expect_answering(const WindowPinger& pinger, const Wait& wait,
                               const std::string& what) {
    const PingFigures figures = ping_figures(pinger.pings(), wait.began, wait.answered);
    const double seconds = std::chrono::duration<double>(wait.answered - wait.began).count();
    std::cout << "[ pings    ] " << what << " (" << std::fixed << std::setprecision(1) << seconds
              << " s): " << figures.text() << "; busy state in " << wait.samples - wait.not_busy
              << " of " << wait.samples << " screen samples" << std::endl;
    ::testing::Test::RecordProperty(what, figures.text());
    EXPECT_LT(figures.largest_gap, kLargestGap)
        << what << ": the program stopped answering the window manager; " << figures.text();
    EXPECT_GE(figures.sent, 4U) << what << ": bw ended too soon to tell";
    EXPECT_EQ(wait.not_busy, 0U) << what << ": the busy state was not on screen in "
                                 << wait.not_busy << " of " << wait.samples << " samples";
  }

  // The hotkey pressed while `bw` ran hides the overlay, but only after the reply.
  void expect_hotkey_taken_after(const WindowPinger& pinger, const Wait& wait) {
    ASSERT_TRUE(until_unmapped(60s)) << "the hotkey pressed while bw ran did not hide the overlay";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pinger.unmapped().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    const auto unmapped = pinger.unmapped();
    ASSERT_FALSE(unmapped.empty()) << "the pinger saw no unmapping";
    EXPECT_GT(unmapped.front(), wait.answered)
        << "the overlay hid "
        << std::chrono::duration_cast<std::chrono::milliseconds>(wait.answered - unmapped.front())
               .count()
        << " ms before the command it came after had answered";
  }

  // A button whose look changed from `idle` when it turned busy, and stays that way.
  static auto busy_button(std::vector<Rgb> idle, int width) {
    return [idle = std::move(idle), width](const std::vector<Rgb>& busy_look,
                                           const std::vector<Rgb>& now) {
      return percent_changed(idle, now, width, Rect{}, 24) > 5.0 &&
             percent_changed(busy_look, now, width, Rect{}, 24) < 2.0;
    };
  }

  static void press_hotkey() { ASSERT_TRUE(run_capture("xdotool key alt+shift+p")); }

  std::size_t runs_starting(const std::vector<std::string>& args) const {
    const auto runs = fake_->runs();
    return static_cast<std::size_t>(
        std::count_if(runs.begin(), runs.end(), [&](const FakeBwRun& r) {
          return r.args.size() >= args.size() &&
                 std::equal(args.begin(), args.end(), r.args.begin());
        }));
  }
};

TEST_F(OverlayPingDisplayTest, WhileBwUnlocksTheOverlayAnswersPingsAndTakesTheHotkeyAfter) {
  script_bw(0, 8000);
  start_locked();
  const auto form = until_window_fits_panel("the unlock form");
  ASSERT_TRUE(form);
  const auto pinger = ping(screen_.overlay());
  type_password(kPassword);
  const auto button = box_of("#unlock-button");
  ASSERT_TRUE(button);
  const Rect on_screen{form->x + button->x, form->y + button->y, button->width, button->height};
  std::this_thread::sleep_for(500ms);  // the last paint of the typed text
  report_idle(*pinger);
  const auto wait = watch(
      {"--raw", "unlock"}, "bw_unlock", "main", on_screen,
      [] { ASSERT_TRUE(run_capture("xdotool key Return")); },
      busy_button(screen_.capture(on_screen), on_screen.width), &press_hotkey);
  ASSERT_TRUE(wait);
  expect_answering(*pinger, *wait, "bw unlock");
  expect_hotkey_taken_after(*pinger, *wait);
}

TEST_F(OverlayPingDisplayTest, WhileBwSignsInTheOverlayAnswersPingsAndTakesTheHotkeyAfter) {
  script_signed_out("the right secret", 5000);
  const auto form = start_at_sign_in();
  ASSERT_TRUE(form);
  const auto pinger = ping(screen_.overlay());
  fill_sign_in("the right secret");
  const auto button = box_of("#connect-button");
  ASSERT_TRUE(button);
  const Rect on_screen{form->x + button->x, form->y + button->y, button->width, button->height};
  std::this_thread::sleep_for(500ms);
  report_idle(*pinger);
  // Both runs of Connect, choosing the server and signing in, within the wait.
  const auto wait = watch(
      {"config", "server"}, "bw_login_apikey", "main", on_screen,
      [] { ASSERT_TRUE(run_capture("xdotool key Return")); },
      busy_button(screen_.capture(on_screen), on_screen.width), &press_hotkey);
  ASSERT_TRUE(wait);
  EXPECT_EQ(runs_starting({"login", "--apikey"}), 1U);
  expect_answering(*pinger, *wait, "bw config server and bw login --apikey");
  expect_hotkey_taken_after(*pinger, *wait);
}

TEST_F(OverlayPingDisplayTest, WhileBwSignsOutTheSettingsWindowAnswersPings) {
  auto link = start_at_sign_out(5000);
  ASSERT_TRUE(link);
  const auto pinger = ping(link->window);
  std::this_thread::sleep_for(1s);  // a few pings at rest
  report_idle(*pinger);
  const auto wait = watch(
      {"logout"}, "bw_logout", "settings", link->on_screen, [&] { click_sign_out(*link); },
      [](const std::vector<Rgb>& /*busy_look*/, const std::vector<Rgb>& now) {
        return shows_disabled_link(now);
      },
      [] {});
  ASSERT_TRUE(wait);
  expect_answering(*pinger, *wait, "bw logout");
}

}  // namespace
}  // namespace brisko::testing
