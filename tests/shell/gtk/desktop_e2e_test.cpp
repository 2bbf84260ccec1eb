// The desktop program end to end on an X display (Xvfb) with a private session bus: windows as
// the window system sees them, the global hotkey sent by xdotool, the tray menu clicked through
// its exported D-Bus menu, and pages calling the core and the shell.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>

#include "desktop_app.hpp"
#include "fake_bw/fake_bw.hpp"

// Last: Xlib's macros (None, Status, True, ...) would break the headers above.
#include <X11/Xlib.h>

namespace brisko::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAcceptedPreferences =
    "{\n  \"terms\": {\n    \"version\": \"2026-02-16\",\n    \"accepted_at\": \"1771200000\"\n  "
    "},\n"
    "  \"session_ttl_min\": null,\n  \"hotkey\": null\n}";

std::string x_window_of(const std::string& title) {
  const auto found = run_capture("xdotool search --name '^" + title + "$' 2>/dev/null");
  if (!found) return {};
  return found->substr(0, found->find('\n'));
}

std::string xprop(const std::string& window, const std::string& property) {
  return run_capture("xprop -id " + window + " " + property).value_or("");
}

// Whether what `read` gives comes to hold `part` within a generous wait: the window manager
// frames, places and marks a window after it is mapped.
::testing::AssertionResult comes_to_hold(const std::function<std::string()>& read,
                                         const std::string& part) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  do {
    text = read();
    if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return ::testing::AssertionFailure() << "never held \"" << part << "\": " << text;
}

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short: the web view's sandbox puts socket paths (at most 107 bytes) under the runtime folder.
    static int serial = 0;
    home_ = fs::temp_directory_path() /
            ("bd-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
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

  // Starts the program and waits until the page of `label` has loaded.
  void start(std::optional<std::string> preferences, const std::string& first_page,
             std::optional<fs::path> stderr_file = std::nullopt,
             std::map<std::string, std::string> env = {}) {
    DesktopApp::Options options;
    options.preferences = std::move(preferences);
    options.stderr_file = std::move(stderr_file);
    options.env = std::move(env);
    app_->start(options);
    ASSERT_TRUE(app_->wait_event("ready", "", kStartDeadline))
        << "the program did not finish set-up; " << app_->activity();
    ASSERT_TRUE(app_->wait_event("page-loaded", first_page, kStartDeadline))
        << first_page << " did not load; " << app_->activity();
  }

  // Clicks the tray menu item with this label through the exported D-Bus menu.
  void click_tray(const std::string& text) {
    const auto name = app_->bus_name();
    ASSERT_TRUE(name) << "the program is not on the session bus";
    const std::string menu = "gdbus call --session --dest " + *name +
                             " --object-path /org/ayatana/NotificationItem/brisko/Menu "
                             "--method com.canonical.dbusmenu.";
    const auto layout = run_capture(menu + "GetLayout 0 'int32 -1' '[\"label\"]'");
    ASSERT_TRUE(layout);
    const std::regex item("\\((\\d+), \\{'label': <'" + text + "'>\\}");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(*layout, m, item)) << *layout;
    // Answered even when the click ends the program: the caller must not see a lost reply.
    ASSERT_TRUE(run_capture(menu + "Event " + m[1].str() + " clicked '<0>' 0"))
        << "the menu did not answer the click on " << text;
  }

  fs::path home_;
  std::optional<FakeBw> fake_;
  std::optional<DesktopApp> app_;
};

TEST_F(DesktopTest, WithoutPreferencesTheTermsWindowOpensAndTheOverlayIsHidden) {
  start(std::nullopt, "terms");
  EXPECT_TRUE(app_->wait_state("terms", true, true));
  EXPECT_TRUE(app_->wait_state("main", true, false));
  const std::string terms = x_window_of("Terms & License");
  ASSERT_FALSE(terms.empty());
  EXPECT_TRUE(comes_to_hold([&] { return xprop(terms, "_NET_WM_STATE"); }, "_NET_WM_STATE_ABOVE"));
  const auto title = app_->eval("terms", "return document.title;");
  EXPECT_EQ(title["value"], "Terms & License");
}

TEST_F(DesktopTest, WithTermsAcceptedTheOverlayShowsAtStartFramelessAboveOthers) {
  start(kAcceptedPreferences, "main");
  EXPECT_TRUE(app_->wait_state("main", true, true));
  EXPECT_FALSE(app_->state("terms").exists);
  const std::string overlay = x_window_of("Brisko");
  ASSERT_FALSE(overlay.empty());
  const auto info = [&] { return run_capture("xwininfo -id " + overlay).value_or(""); };
  EXPECT_TRUE(comes_to_hold(info, "Width: 624"));
  EXPECT_TRUE(comes_to_hold(info, "Height: 277"));
  // Centred on the 1024 x 768 screen.
  EXPECT_TRUE(comes_to_hold(info, "Absolute upper-left X:  200"));
  EXPECT_NE(xprop(overlay, "_MOTIF_WM_HINTS").find("= 0x2, 0x0"), std::string::npos);
  EXPECT_TRUE(
      comes_to_hold([&] { return xprop(overlay, "_NET_WM_STATE"); }, "_NET_WM_STATE_ABOVE"));
  // The page runs with its stylesheets and script, from the application origin.
  const auto page = app_->eval("main",
                               "return {origin: location.origin, secure: isSecureContext,"
                               " padding: getComputedStyle(document.body).paddingTop,"
                               " sheets: document.styleSheets.length,"
                               " shell: typeof window.__BRISKO__};");
  EXPECT_EQ(page["value"]["origin"], "brisko://localhost");
  EXPECT_EQ(page["value"]["secure"], true);
  EXPECT_EQ(page["value"]["padding"], "32px");
  EXPECT_EQ(page["value"]["sheets"], 2);
  EXPECT_EQ(page["value"]["shell"], "object");
  const auto command = app_->wait_for([](const Json& l) {
    return l.value("event", "") == "answered" && l.value("label", "") == "main" &&
           l.value("command", "").find(':') == std::string::npos;
  });
  EXPECT_TRUE(command) << "the overlay page's script sent no command";
}

TEST_F(DesktopTest, TheHotkeyTogglesTheOverlayAndItsReleaseChangesNothing) {
  start(kAcceptedPreferences, "main");
  ASSERT_TRUE(app_->wait_state("main", true, true));
  ASSERT_TRUE(run_capture("xdotool keydown alt+shift+p"));
  ASSERT_TRUE(app_->wait_for([](const Json& l) {
    return l.value("event", "") == "hotkey" && l.value("state", "") == "pressed";
  }));
  EXPECT_TRUE(app_->wait_state("main", true, false));
  ASSERT_TRUE(run_capture("xdotool keyup p keyup shift keyup alt"));
  const auto released = app_->wait_for([](const Json& l) {
    return l.value("event", "") == "hotkey" && l.value("state", "") == "released";
  });
  ASSERT_TRUE(released);
  EXPECT_EQ((*released)["text"], "Alt+Shift+P");
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(app_->state("main").visible);

  ASSERT_TRUE(run_capture("xdotool key alt+shift+p"));
  EXPECT_TRUE(app_->wait_state("main", true, true));
  const auto focused = app_->wait_for([](const Json& l) {
    return l.value("event", "") == "focus" && l.value("label", "") == "main" &&
           l.value("focused", false);
  });
  EXPECT_TRUE(focused) << "the overlay did not take the focus";
}

TEST_F(DesktopTest, AHotkeyHeldByAnotherClientMakesStartUpFallBack) {
  // This test process grabs Alt+Shift+P first, as another program would.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const auto keycode = XKeysymToKeycode(display, XStringToKeysym("p"));
  for (unsigned lock : {0U, static_cast<unsigned>(LockMask), static_cast<unsigned>(Mod2Mask),
                        static_cast<unsigned>(LockMask | Mod2Mask)}) {
    XGrabKey(display, keycode, ShiftMask | Mod1Mask | lock, DefaultRootWindow(display), False,
             GrabModeAsync, GrabModeAsync);
  }
  XSync(display, False);

  start(kAcceptedPreferences, "main");
  ASSERT_TRUE(app_->wait_state("main", true, true));
  ASSERT_TRUE(run_capture("xdotool key ctrl+shift+p"));
  const auto pressed = app_->wait_for([](const Json& l) {
    return l.value("event", "") == "hotkey" && l.value("state", "") == "pressed";
  });
  ASSERT_TRUE(pressed);
  EXPECT_EQ((*pressed)["text"], "CommandOrControl+Shift+P");
  EXPECT_TRUE(app_->wait_state("main", true, false));
  XCloseDisplay(display);
}

TEST_F(DesktopTest, TrayItemsToggleOpenSettingsAndQuitWithCodeZero) {
  start(kAcceptedPreferences, "main");
  ASSERT_TRUE(app_->wait_state("main", true, true));
  click_tray("Toggle");
  EXPECT_TRUE(app_->wait_state("main", true, false));
  click_tray("Toggle");
  EXPECT_TRUE(app_->wait_state("main", true, true));
  click_tray("Settings");
  ASSERT_TRUE(app_->wait_event("page-loaded", "settings", kStartDeadline)) << app_->activity();
  EXPECT_TRUE(app_->wait_state("settings", true, true));
  // The page shows the version once its first replies have arrived.
  Json version;
  for (const auto until = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < until;) {
    version =
        app_->eval("settings", "return document.getElementById('environment-value').textContent;");
    if (version["value"] == "0.4.1") break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(version["value"], "0.4.1");
  click_tray("Quit");
  EXPECT_EQ(app_->wait_exit(), 0);
}

TEST_F(DesktopTest, PageCommandsReachTheCoreAndRejectionsArriveAsTheCoreSentThem) {
  start(kAcceptedPreferences, "main");
  const auto flags = app_->eval("main", "return await window.__BRISKO__.invoke('app_get_flags');");
  ASSERT_EQ(flags["ok"], true);
  EXPECT_TRUE(flags["value"].is_object()) << flags.dump();
  EXPECT_TRUE(flags["value"].contains("debug")) << flags.dump();

  const std::string rejection_of =
      "try { await window.__BRISKO__.invoke(%s); return 'resolved'; }"
      " catch (e) { return {type: typeof e, value: e}; }";
  const auto call = [&](const std::string& args) {
    std::string body = rejection_of;
    body.replace(body.find("%s"), 2, args);
    return app_->eval("main", body)["value"];
  };
  const Json unknown = call("'Toggle_overlay'");
  EXPECT_EQ(unknown["type"], "string");
  EXPECT_EQ(unknown["value"], "command Toggle_overlay not found");
  // A vault command without a session rejects with the core's error object, untouched.
  const Json object = call("'vault_copy_password', {itemId: 'x'}");
  EXPECT_EQ(object["type"], "object") << object.dump();
  EXPECT_TRUE(object["value"].contains("kind")) << object.dump();
  EXPECT_TRUE(object["value"].contains("message")) << object.dump();
}

TEST_F(DesktopTest, PageSideOperationsFollowTheGrantOfTheCallingWindow) {
  start(kAcceptedPreferences, "main");
  const fs::path entry = app_->config_dir() / "autostart" / "app.brisko.desktop.desktop";
  const std::string attempt =
      "try { const v = await (%s); return {ok: true, value: v ?? null}; }"
      " catch (e) { return {ok: false, value: e}; }";
  const auto run = [&](const std::string& label, const std::string& expression) {
    std::string body = attempt;
    body.replace(body.find("%s"), 2, expression);
    return app_->eval(label, body)["value"];
  };
  const std::string b = "window.__BRISKO__";

  // The overlay may resize itself and write the clipboard, but not touch launch at login.
  EXPECT_EQ(run("main", b + ".window.setSize({type: 'Logical', width: 624, height: 300})")["ok"],
            true);
  EXPECT_EQ(run("main", b + ".clipboard.writeText('copied text')")["ok"], true);
  EXPECT_EQ(run_capture("xclip -o -selection clipboard").value_or(""), "copied text");
  // Beside the text targets, the mark that keeps clipboard managers from storing the copy.
  EXPECT_EQ(missing_copy_targets(), "");
  EXPECT_EQ(run_capture("xclip -o -selection clipboard -t text/plain").value_or(""), "copied text");
  // A text with a NUL in it is copied whole, not up to the NUL.
  EXPECT_EQ(run("main", b + ".clipboard.writeText('before\\u0000after')")["ok"], true);
  EXPECT_EQ(run_capture("xclip -o -selection clipboard -t UTF8_STRING").value_or(""),
            std::string("before\0after", 12));
  EXPECT_EQ(run("main", b + ".clipboard.writeText('copied text')")["ok"], true);
  const Json refused = run("main", b + ".autostart.enable()");
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["value"], "autostart:enable is not allowed on window \"main\"");
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(run("main", b + ".globalShortcut.register('Alt+Q')")["ok"], false);

  // The settings page may switch launch at login, but not resize, show, focus or copy.
  ASSERT_EQ(app_->eval("main", "return await " + b + ".invoke('open_settings');")["ok"], true);
  ASSERT_TRUE(app_->wait_event("page-loaded", "settings", kStartDeadline)) << app_->activity();
  EXPECT_EQ(run("settings", b + ".autostart.enable()")["ok"], true);
  EXPECT_TRUE(fs::exists(entry));
  EXPECT_EQ(run("settings", b + ".autostart.isEnabled()")["value"], true);
  EXPECT_EQ(run("settings", b + ".autostart.disable()")["ok"], true);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(run("settings", b + ".app.getVersion()")["value"], "0.4.1");
  for (const char* expression :
       {".window.setSize({width: 100, height: 100})", ".window.show()", ".window.setFocus()",
        ".window.destroy()", ".clipboard.writeText('other')"}) {
    const Json result = run("settings", b + expression);
    EXPECT_EQ(result["ok"], false) << expression;
    EXPECT_NE(result["value"].get<std::string>().find("not allowed on window \"settings\""),
              std::string::npos)
        << expression;
  }
  EXPECT_EQ(run_capture("xclip -o -selection clipboard").value_or(""), "copied text");
  const std::string settings = x_window_of("Settings");
  EXPECT_NE(run_capture("xwininfo -id " + settings).value_or("").find("Width: 560"),
            std::string::npos);
  EXPECT_EQ(run("settings", b + ".window.hide()")["ok"], true);
  EXPECT_TRUE(app_->wait_state("settings", true, false));
}

TEST_F(DesktopTest, TheUrlOpenerOpensOnlyUrlsOfTheAllowList) {
  // A handler for web and mail URLs that writes down what it was given, and whether it
  // inherited what the program set for its own web engine (it must not).
  const fs::path handler = home_ / "open-url.sh";
  std::ofstream(handler) << "#!/bin/sh\necho \"${JSC_useJIT-unset} "
                         << "${WEBKIT_DISABLE_DMABUF_RENDERER-unset} ${BW_SESSION-unset} "
                         << "${BW_PASSWORD-unset} ${BW_CLIENTID-unset} "
                         << "${BW_CLIENTSECRET-unset}\" >> \""
                         << (home_ / "engine-env.txt").string() << "\"\necho \"$1\" >> \""
                         << (home_ / "opened.txt").string() << "\"\n";
  fs::permissions(handler, fs::perms::owner_all);
  fs::create_directories(home_ / "data" / "applications");
  std::ofstream(home_ / "data" / "applications" / "open-url.desktop")
      << "[Desktop Entry]\nType=Application\nName=Open URL\nExec=" << handler.string()
      << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/ftp;\n";
  fs::create_directories(home_ / "config");
  std::ofstream(home_ / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=open-url.desktop\n"
         "x-scheme-handler/mailto=open-url.desktop\nx-scheme-handler/ftp=open-url.desktop\n";

  // The user's own CLI secrets, given to the program: no child of it may see them.
  start(kAcceptedPreferences, "main", std::nullopt,
        {{"BW_SESSION", "users-own-session"},
         {"BW_PASSWORD", "users-own-password"},
         {"BW_CLIENTID", "users-own-id"},
         {"BW_CLIENTSECRET", "users-own-secret"}});
  for (const int pid : descendants(app_->pid())) {
    std::ifstream environ_file("/proc/" + std::to_string(pid) + "/environ");
    const std::string environ_text(std::istreambuf_iterator<char>(environ_file), {});
    EXPECT_EQ(environ_text.find("users-own-"), std::string::npos)
        << "process " << pid << " was given a BW_ secret";
  }
  const auto open = [&](const std::string& url) {
    return app_->eval("main", "try { await window.__BRISKO__.opener.openUrl(" + Json(url).dump() +
                                  "); return 'opened'; } catch (e) { return e; }")["value"];
  };
  EXPECT_EQ(open("https://example.com/a?b=1"), "opened");
  EXPECT_EQ(open("mailto:someone@example.com"), "opened");
  for (const char* url :
       {"ftp://example.com/file", "file:///etc/passwd", "/etc/passwd", "HTTPS://example.com/"}) {
    const Json refused = open(url);
    EXPECT_EQ(refused, std::string("opener:open_url is not allowed for the URL \"") + url + "\"")
        << url;
  }
  // The handler runs on its own: wait for the two lines it writes.
  std::string opened;
  for (const auto until = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < until;) {
    std::ifstream in(home_ / "opened.txt");
    opened.assign(std::istreambuf_iterator<char>(in), {});
    if (opened.size() >= 2 && std::count(opened.begin(), opened.end(), '\n') >= 2) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(opened, "https://example.com/a?b=1\nmailto:someone@example.com\n");
  std::ifstream engine_env(home_ / "engine-env.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(engine_env), {}),
            "unset unset unset unset unset unset\nunset unset unset unset unset unset\n");
}

TEST_F(DesktopTest, PagesCannotNavigateAwayFromTheApplicationOrigin) {
  start(kAcceptedPreferences, "main");
  app_->eval("main", "location.href = 'https://example.com/'; return null;");
  app_->eval("main", "window.open('https://example.com/'); return null;");
  std::this_thread::sleep_for(300ms);
  const auto where = app_->eval("main", "return location.href;");
  EXPECT_EQ(where["value"], "brisko://localhost/index.html");
  // A path outside the embedded files is answered 404.
  const auto missing = app_->eval(
      "main", "const r = await fetch('/assets/none.js'); return [r.status, await r.text()];");
  EXPECT_EQ(missing["value"], Json::parse(R"([404, "Not Found"])"));
}

void wait_for_close_hook(DesktopApp& app) {
  // The terms page listens for "terms-window-opened", then installs its close hook.
  for (int listens = 0; listens < 2; ++listens) {
    ASSERT_TRUE(app.wait_for([](const Json& l) {
      return l.value("event", "") == "answered" && l.value("label", "") == "terms" &&
             l.value("command", "") == "event:listen";
    }));
  }
}

TEST_F(DesktopTest, ClosingTheTermsWindowGoesThroughThePagesCloseHook) {
  // Accepted: the close goes ahead, the window is destroyed and the program runs on.
  start(kAcceptedPreferences, "main");
  ASSERT_EQ(app_->eval("main", "return await window.__BRISKO__.invoke('open_terms');")["ok"], true);
  ASSERT_TRUE(app_->wait_event("page-loaded", "terms", kStartDeadline)) << app_->activity();
  wait_for_close_hook(*app_);
  app_->eval("terms", "window.__BRISKO__.window.close(); return null;");
  EXPECT_TRUE(app_->wait_state("terms", false, false));
  EXPECT_FALSE(app_->wait_exit(500ms));
  app_->stop();

  // Not accepted: the page refuses the close and ends the program.
  fs::remove_all(app_->config_dir());
  app_.emplace(home_);
  start(std::nullopt, "terms");
  ASSERT_TRUE(app_->wait_state("terms", true, true));
  wait_for_close_hook(*app_);
  app_->eval("terms", "window.__BRISKO__.window.close(); return null;");
  EXPECT_EQ(app_->wait_exit(), 0);
}

TEST_F(DesktopTest, AReplyThatCannotReachALivePageIsReportedOneToAClosedWindowIsNot) {
  const fs::path errors = home_ / "stderr.txt";
  start(kAcceptedPreferences, "main", errors);
  const auto reported = [&] {
    std::ifstream in(errors);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.find("a reply did not reach its page") != std::string::npos) lines.push_back(line);
    }
    return lines;
  };

  // The terms page answers its close hook by destroying its window: the reply to that call
  // is still on its way when the window goes.
  ASSERT_EQ(app_->eval("main", "return await window.__BRISKO__.invoke('open_terms');")["ok"], true);
  ASSERT_TRUE(app_->wait_event("page-loaded", "terms", kStartDeadline)) << app_->activity();
  wait_for_close_hook(*app_);
  app_->eval("terms", "window.__BRISKO__.window.close(); return null;");
  ASSERT_TRUE(app_->wait_state("terms", false, false));
  // Settled with the window's destruction: a report of it would be here by now.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(reported(), std::vector<std::string>{});

  // A live page whose bridge throws on a reply: that one is a fault, and it is reported, by a
  // fixed text: the engine's message quotes the script, and the script carries the reply.
  app_->eval("main",
             "Map.prototype.get = () => { throw new Error('the page broke'); };"
             "window.__BRISKO__.invoke('app:name').catch(() => {}); return null;");
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  std::vector<std::string> lines = reported();
  while (lines.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    lines = reported();
  }
  // Any other call of the page in flight (a resize, say) meets the same broken bridge, so there
  // may be more than one report; each is the fixed text.
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_EQ(line, "brisko: a reply did not reach its page");
  std::ifstream in(errors);
  const std::string all(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(all.find("the page broke"), std::string::npos) << all;
}

}  // namespace
}  // namespace brisko::testing
