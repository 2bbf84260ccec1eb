// The Win32 shell with real Win32 calls under Wine's desktop without a display: its windows and
// their styles, the loop and posts from other threads, the tray icon and its menu, the hotkey, and
// the start that finds no WebView2 runtime. The web views only record what they are asked.

#include "shell/win32/win32_shell.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "app/windows/windows.hpp"
#include "manifest/app_manifest.hpp"
#include "shell/win32/tray_icon.hpp"
#include "win32_test_support.hpp"

namespace brisko::shell::win32 {
namespace {

using testing::NotificationAreaStandIn;
using testing::pump_until;
using testing::RecordingWebViews;

// The program's own windows, as the manifest and the core build them.
platform::WindowSettings overlay_settings() { return manifest::main_window_settings(); }
platform::WindowSettings settings_window() { return app::settings_window_settings(); }

// Each test builds one Win32Shell through run and inspects these members afterwards. views_,
// events_, notices_ and window_events_ are filled only by the callbacks that run installs.
class Win32ShellTest : public ::testing::Test {
 protected:
  // Builds the shell and runs its loop; `body` runs on the loop once the configured windows
  // exist (posted there by the set-up hook, which runs on the core's command thread, as the
  // handlers do), and the loop ends after it. Returns the loop's outcome.
  Result<int, std::string> run(std::vector<platform::WindowSettings> windows,
                               const std::function<void(Win32Shell&)>& body,
                               HRESULT environment = S_OK) {
    // The first callback builds the web views for the shell. It keeps the shell's event sink and
    // builds a RecordingWebViews that reports `environment` when its environment is created. It
    // also keeps a plain pointer to that object, which the tests read even after the loop, before
    // handing ownership to the shell. The second callback collects each notice shown to the user.
    shell_ = std::make_unique<Win32Shell>(
        [this, environment](WebViewEvents events) {
          events_ = std::move(events);
          auto views = std::make_unique<RecordingWebViews>(environment);
          views_ = views.get();
          return views;
        },
        [this](const std::string& text) { notices_.push_back(text); });
    platform::AppContext context;
    context.identity = {"Brisko", "0.0.0", "org.brisko.win32-shell-test"};
    context.configured_windows = std::move(windows);
    platform::AppHooks hooks;
    // A close request on "main" is refused and the window hidden instead, while the close of any
    // other window goes ahead. Every event is recorded in the order it arrives, refused or not.
    hooks.window_event_listener = [this](const std::string& label, platform::WindowEventKind kind,
                                         bool& refuse) {
      if (kind == platform::WindowEventKind::kCloseRequested && label == "main") {
        refuse = true;
        static_cast<void>(shell_->hide_window(label));
      }
      window_events_.emplace_back(label, kind);
    };
    // Set-up runs on the command thread, so the body is posted to the loop, where window calls
    // belong. The exit request for 7 that follows the body is what makes a normal run return 7.
    // When the web view environment fails, this hook is never reached.
    hooks.setup = [this, body]() -> platform::ShellStatus {
      shell_->post_to_main([this, body] {
        body(*shell_);
        shell_->request_exit(7);
      });
      return Done{};
    };
    // A failing build returns its error without entering the loop.
    if (auto built = shell_->build_app(std::move(context), std::move(hooks)); !built) {
      return Failure{built.error()};
    }
    return shell_->run_event_loop();
  }

  std::unique_ptr<Win32Shell> shell_;
  RecordingWebViews* views_ = nullptr;
  WebViewEvents events_;
  std::vector<std::string> notices_;
  std::vector<std::pair<std::string, platform::WindowEventKind>> window_events_;
};

LONG_PTR style_of(HWND window) { return GetWindowLongPtrW(window, GWL_STYLE); }
LONG_PTR extended_style_of(HWND window) { return GetWindowLongPtrW(window, GWL_EXSTYLE); }

TEST_F(Win32ShellTest, OverlayIsAFramelessTopmostWindowWithATaskbarButtonCentredAtItsSize) {
  auto ended = run({overlay_settings()}, [](Win32Shell& shell) {
    HWND overlay = shell.window_handle("main");
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(style_of(overlay) & WS_POPUP, WS_POPUP);
    EXPECT_EQ(style_of(overlay) & WS_CAPTION, 0);
    EXPECT_EQ(style_of(overlay) & WS_THICKFRAME, 0);
    EXPECT_EQ(extended_style_of(overlay) & WS_EX_TOOLWINDOW, 0) << "a taskbar button";
    EXPECT_NE(extended_style_of(overlay) & WS_EX_APPWINDOW, 0);
    EXPECT_NE(extended_style_of(overlay) & WS_EX_TOPMOST, 0);

    // The client area is the logical size scaled by the window's DPI: at 96 DPI it is 624 by 277,
    // and at 144 DPI MulDiv(624, 144, 96) gives 936.
    const UINT dpi = GetDpiForWindow(overlay);
    RECT client{};
    GetClientRect(overlay, &client);
    EXPECT_EQ(client.right, MulDiv(624, static_cast<int>(dpi), 96));
    EXPECT_EQ(client.bottom, MulDiv(277, static_cast<int>(dpi), 96));
    RECT frame{};
    GetWindowRect(overlay, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(overlay, MONITOR_DEFAULTTOPRIMARY), &monitor);
    // Doubled centres are compared to avoid halving. For a work area spanning 0 to 1920 and a
    // 624-wide frame at 648 to 1272, both sums are 1920; the tolerance of 1 absorbs an odd
    // leftover pixel.
    EXPECT_LE(std::abs((frame.left + frame.right) - (monitor.rcWork.left + monitor.rcWork.right)),
              1);
    EXPECT_LE(std::abs((frame.top + frame.bottom) - (monitor.rcWork.top + monitor.rcWork.bottom)),
              1);
    EXPECT_TRUE(IsWindowVisible(overlay));
  });
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_EQ(ended.value(), 7);
  // Moves of the window before its web view exists concern nothing.
  const auto first = std::find_if(views_->calls.begin(), views_->calls.end(),
                                  [](const std::string& call) { return call != "moved main"; });
  ASSERT_NE(first, views_->calls.end());
  EXPECT_EQ(*first, "attach main index.html");
}

TEST_F(Win32ShellTest, DecoratedWindowHasATitleBarAndATaskbarButtonButNoSizingFrame) {
  auto ended = run({}, [](Win32Shell& shell) {
    ASSERT_TRUE(shell.build_window(settings_window()).ok());
    EXPECT_FALSE(shell.build_window(settings_window()).ok()) << "the label is taken";
    HWND window = shell.window_handle("settings");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(style_of(window) & WS_CAPTION, WS_CAPTION);
    EXPECT_NE(style_of(window) & WS_SYSMENU, 0);
    EXPECT_EQ(style_of(window) & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0) << "not resizable";
    EXPECT_EQ(extended_style_of(window) & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST), 0);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, MulDiv(560, static_cast<int>(GetDpiForWindow(window)), 96));
  });
  ASSERT_TRUE(ended.ok()) << ended.error();
}

TEST_F(Win32ShellTest, WindowsShowHideFocusAndTurnUnfocusable) {
  auto ended = run({overlay_settings()}, [this](Win32Shell& shell) {
    HWND overlay = shell.window_handle("main");
    // Hiding first means the show below proves that a window carrying WS_EX_NOACTIVATE can still
    // be shown.
    ASSERT_TRUE(shell.hide_window("main").ok());
    EXPECT_FALSE(IsWindowVisible(overlay));
    EXPECT_FALSE(shell.is_visible("main").value());

    ASSERT_TRUE(shell.set_focusable("main", false).ok());
    EXPECT_NE(extended_style_of(overlay) & WS_EX_NOACTIVATE, 0);
    ASSERT_TRUE(shell.show_window("main").ok());
    EXPECT_TRUE(IsWindowVisible(overlay));

    ASSERT_TRUE(shell.set_focusable("main", true).ok());
    EXPECT_EQ(extended_style_of(overlay) & WS_EX_NOACTIVATE, 0);
    ASSERT_TRUE(shell.hide_window("main").ok());
    // Focusing a hidden window shows it and brings it to the foreground. The shell also passes the
    // focus to the web view, recorded as "focus main".
    ASSERT_TRUE(shell.focus_window("main").ok());
    EXPECT_TRUE(IsWindowVisible(overlay));
    EXPECT_EQ(GetForegroundWindow(), overlay);
    EXPECT_NE(std::find(views_->calls.begin(), views_->calls.end(), "focus main"),
              views_->calls.end())
        << "the keyboard goes on to the page";

    // An unknown label is reported as an error, not ignored.
    EXPECT_FALSE(shell.show_window("nowhere").ok());
  });
  ASSERT_TRUE(ended.ok()) << ended.error();
}

TEST_F(Win32ShellTest, WebViewsHearOfTheirWindowMovingMinimisedAndRestored) {
  auto ended = run({}, [this](Win32Shell& shell) {
    ASSERT_TRUE(shell.build_window(settings_window()).ok());
    HWND window = shell.window_handle("settings");
    // Clearing before each step leaves only the calls that step caused. SetWindowPos and
    // ShowWindow deliver their messages to this thread's window before they return, so the records
    // are already there.
    views_->calls.clear();
    SetWindowPos(window, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(views_->calls, std::vector<std::string>{"moved settings"});
    views_->calls.clear();
    // Minimising may cause several calls; only the last is fixed: the web view is hidden.
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_FALSE(views_->calls.empty());
    EXPECT_EQ(views_->calls.back(), "hidden settings");
    views_->calls.clear();
    // Restoring must report the view visible and must not hide it along the way.
    ShowWindow(window, SW_RESTORE);
    EXPECT_NE(std::find(views_->calls.begin(), views_->calls.end(), "visible settings"),
              views_->calls.end());
    EXPECT_EQ(std::find(views_->calls.begin(), views_->calls.end(), "hidden settings"),
              views_->calls.end());
  });
  ASSERT_TRUE(ended.ok()) << ended.error();
}

TEST_F(Win32ShellTest, OverlayCloseIsRefusedAndHidesItWhileOtherWindowsClose) {
  auto ended = run({overlay_settings()}, [this](Win32Shell& shell) {
    ASSERT_TRUE(shell.build_window(settings_window()).ok());
    // The core decides on its command thread; the loop turns meanwhile.
    SendMessageW(shell.window_handle("main"), WM_CLOSE, 0, 0);
    EXPECT_TRUE(pump_until([&] { return !shell.is_visible("main").value(); }));
    EXPECT_TRUE(shell.window_exists("main"));

    // Nothing refuses this close, so the window is destroyed, its web view detached, and
    // kDestroyed reported to the listener, which is checked once the loop has ended.
    SendMessageW(shell.window_handle("settings"), WM_CLOSE, 0, 0);
    EXPECT_TRUE(pump_until([&] { return !shell.window_exists("settings"); }));
    EXPECT_NE(std::find(views_->calls.begin(), views_->calls.end(), "detach settings"),
              views_->calls.end());
  });
  ASSERT_TRUE(ended.ok()) << ended.error();
  const auto destroyed =
      std::make_pair(std::string("settings"), platform::WindowEventKind::kDestroyed);
  EXPECT_NE(std::find(window_events_.begin(), window_events_.end(), destroyed),
            window_events_.end());
}

TEST_F(Win32ShellTest, PostsAndWindowCallsFromOtherThreadsRunOnTheLoop) {
  auto ended = run({overlay_settings()}, [](Win32Shell& shell) {
    const std::thread::id main = std::this_thread::get_id();
    std::atomic<bool> ran_on_main = false;
    std::atomic<bool> visible_seen = false;
    // The worker posts a task and also makes a blocking window call from off the loop thread. Both
    // complete only while this body keeps dispatching messages through pump_until; joining before
    // pumping would leave is_visible waiting.
    std::thread worker([&] {
      shell.post_to_main([&] { ran_on_main = std::this_thread::get_id() == main; });
      // Waits for the loop to answer: the loop runs while this test's pump does.
      const auto visible = shell.is_visible("main");
      visible_seen = visible.ok() && visible.value();
    });
    // The flags are atomic because the posted task and the worker write them while this thread
    // reads them.
    EXPECT_TRUE(pump_until([&] { return ran_on_main && visible_seen; }));
    worker.join();
  });
  ASSERT_TRUE(ended.ok()) << ended.error();
}

TEST_F(Win32ShellTest, TaskSpawnedOnTheRuntimeRunsOffTheMainThread) {
  std::atomic<bool> off_main = false;
  auto ended = run({}, [&](Win32Shell& shell) {
    const std::thread::id main = std::this_thread::get_id();
    // `main` is copied into the task, because the body's locals are gone by the time it runs.
    // off_main belongs to the test and is read after run returns.
    shell.spawn([&, main] { off_main = std::this_thread::get_id() != main; });
  });
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_TRUE(off_main) << "the loop waits for the task before it hands back";
}

TEST_F(Win32ShellTest, WithoutTheRuntimeTheUserIsToldAndNoWindowOpens) {
  bool setup_ran = false;
  // A file-not-found result from creating the environment is the case of a machine without the
  // runtime. The run fails, and its error, naming the runtime and where to get it, is also shown
  // to the user exactly once.
  auto ended = run(
      {overlay_settings()}, [&](Win32Shell& /*shell*/) { setup_ran = true; },
      HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  ASSERT_FALSE(ended.ok());
  EXPECT_NE(ended.error().find("Microsoft Edge WebView2 Runtime"), std::string::npos);
  EXPECT_NE(ended.error().find("https://developer.microsoft.com/microsoft-edge/webview2/"),
            std::string::npos);
  ASSERT_EQ(notices_.size(), 1U);
  EXPECT_EQ(notices_.front(), ended.error());
  // Set-up, and so the body, never ran, and no window was given a web view.
  EXPECT_FALSE(setup_ran);
  EXPECT_TRUE(views_->calls.empty()) << "no window was attached";
}

TEST_F(Win32ShellTest, WebViewsKeepTheirDataUnderTheLocalApplicationDataFolder) {
  // The body is empty: the run only has to reach environment creation, which records the user data
  // folder.
  ASSERT_TRUE(run({}, [](Win32Shell& /*shell*/) {}).ok());
  // The folder is the local application data folder joined with the identity's id set in run.
  EXPECT_TRUE(views_->user_data.ends_with(L"\\AppData\\Local\\org.brisko.win32-shell-test"))
      << std::string(views_->user_data.begin(), views_->user_data.end());
}

// ---------------------------------------------------------------- tray icon

TEST_F(Win32ShellTest, TrayIconIsAddedChangedReaddedAndRemoved) {
  // Made before run, so a window of the taskbar's class exists when the tray is created. It is
  // destroyed after run, so the removal at the end of the loop is still recorded.
  NotificationAreaStandIn area;
  auto ended = run({}, [&](Win32Shell& shell) {
    // A 1 by 1 image with all four channels at 255.
    platform::RgbaImage image{1, 1, {255, 255, 255, 255}};
    ASSERT_TRUE(
        shell.create_tray({{"toggle", "Toggle", true, std::nullopt}}, image, true, {}).ok());
    ASSERT_FALSE(area.requests.empty());
    EXPECT_EQ(area.requests.front(), DWORD{NIM_ADD});
    EXPECT_FALSE(shell.create_tray({}, std::nullopt, true, {}).ok()) << "one icon per process";

    area.requests.clear();
    // notify sends exactly one NIM_MODIFY to the icon already added, and adds nothing.
    ASSERT_TRUE(shell.notify("Brisko", "The vault is locked").ok());
    EXPECT_EQ(area.requests, std::vector<DWORD>{NIM_MODIFY}) << "the balloon changes the icon";

    area.requests.clear();
    // The message a starting taskbar broadcasts is registered by name. Sending it to the shell's
    // hidden window makes the shell add its icon again.
    SendMessageW(shell.shell_window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    ASSERT_FALSE(area.requests.empty());
    EXPECT_EQ(area.requests.front(), DWORD{NIM_ADD}) << "added again to the new taskbar";
    // Cleared so that, after the loop, the only request left is the one sent when the loop ends.
    area.requests.clear();
  });
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_EQ(area.requests, std::vector<DWORD>{NIM_DELETE}) << "removed when the loop ends";
}

// A taskbar that is not up yet, and then one too busy for the first adds (a login): set-up goes
// on, the icon is offered again until it is taken, and a taskbar that starts anew gets it at once.
TEST_F(Win32ShellTest, TrayIconWaitsForTheTaskbarAndTheProgramGoesOn) {
  // Optional, so that no taskbar exists when the tray is created, and so that the taskbar can be
  // destroyed and rebuilt later in the test.
  std::optional<NotificationAreaStandIn> area;
  auto ended = run({}, [&](Win32Shell& shell) {
    ASSERT_EQ(FindWindowW(L"Shell_TrayWnd", nullptr), nullptr) << "no taskbar yet";
    ASSERT_TRUE(
        shell.create_tray({{"toggle", "Toggle", true, std::nullopt}}, std::nullopt, true, {}).ok());
    // While no taskbar holds the icon, there is nothing to change, so the notification fails.
    EXPECT_FALSE(shell.notify("Brisko", "The vault is locked").ok()) << "not shown yet";
    // This taskbar refuses two adds. The shell offers the icon again from its loop, so pumping for
    // up to 30 seconds lets the third add be taken.
    area.emplace(2);
    ASSERT_TRUE(pump_until([&] { return area->holds_icon; }, std::chrono::seconds(30)));
    EXPECT_EQ(std::count(area->requests.begin(), area->requests.end(), DWORD{NIM_ADD}), 3)
        << "two refused, the third taken";
    // The tooltip is the identity's name set in run, and the add asks for it to be shown.
    EXPECT_EQ(area->tooltip, L"Brisko");
    EXPECT_EQ(area->flags & (NIF_TIP | NIF_SHOWTIP), UINT{NIF_TIP | NIF_SHOWTIP});
    EXPECT_TRUE(shell.notify("Brisko", "The vault is locked").ok());

    area.reset();  // Explorer ends, and starts again
    // A new taskbar that refuses nothing takes the add the shell sends in answer to the broadcast,
    // within the SendMessageW call itself.
    area.emplace(0);
    SendMessageW(shell.shell_window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(area->holds_icon);
  });
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_EQ(ended.value(), 7) << "the program ran on to its own end";
  // The taskbar's absence produced no notice for the user.
  EXPECT_TRUE(notices_.empty());
}

// Opens the tray's menu as version 4 of the icon asks for it (a right click, or the menu key),
// with the icon at `anchor`, and hands the menu to `use` on another thread once it is up (the
// menu's own loop holds this one).
void with_tray_menu(HWND shell_window, POINT anchor, const std::function<void(HWND)>& use) {
  // The menu's modal loop runs inside the SendMessageW below and holds this thread, so the menu is
  // found and driven from another. That thread looks for a visible window of the standard
  // popup-menu class every 10 ms and gives up after 500 tries, about 5 seconds; if none appears,
  // `use` is not called.
  std::thread user([&use] {
    HWND menu = nullptr;
    for (int wait = 0; wait < 500 && menu == nullptr; ++wait) {
      menu = FindWindowW(L"#32768", nullptr);
      if (menu == nullptr || !IsWindowVisible(menu)) menu = nullptr;
      Sleep(10);
    }
    if (menu != nullptr) use(menu);
  });
  // In the version-4 layout, wParam carries the anchor's x and y. The low word of lParam carries
  // the event and the high word the icon id, here 1.
  SendMessageW(shell_window, kTrayCallbackMessage, MAKEWPARAM(anchor.x, anchor.y),
               MAKELPARAM(WM_CONTEXTMENU, 1));
  user.join();
}

// Picks the item `downs` places down with the keyboard.
void pick_from_tray_menu(HWND shell_window, int downs) {
  with_tray_menu(shell_window, POINT{200, 200}, [downs](HWND menu) {
    // No item is selected when the menu opens, so one down selects the top item; the return then
    // picks whatever is selected.
    for (int i = 0; i < downs; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  });
}

TEST_F(Win32ShellTest, TrayMenuOpensAtTheIconWhereverThePointerIs) {
  NotificationAreaStandIn area;
  RECT placed{};
  auto ended = run({}, [&](Win32Shell& shell) {
    ASSERT_TRUE(
        shell.create_tray({{"toggle", "Toggle", true, std::nullopt}}, std::nullopt, true, {}).ok());
    // The pointer is placed far from the anchor, so a menu opened at the pointer would fail the
    // checks below.
    SetCursorPos(20, 20);
    with_tray_menu(shell.shell_window(), POINT{400, 300}, [&placed](HWND menu) {
      GetWindowRect(menu, &placed);
      // Escape closes the menu without picking anything, so the loop goes on.
      PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    });
  });
  ASSERT_TRUE(ended.ok()) << ended.error();
  // The menu opens from the anchor up and to the right: its left edge at x 400 and its bottom edge
  // at y 300.
  EXPECT_EQ(placed.left, 400);
  EXPECT_EQ(placed.bottom, 300);
}

TEST_F(Win32ShellTest, TrayMenuItemsReachTheirActions) {
  NotificationAreaStandIn area;
  std::vector<std::string> picked;
  auto ended = run({}, [&](Win32Shell& shell) {
    const std::vector<platform::TrayMenuItem> items = {{"toggle", "Toggle", true, std::nullopt},
                                                       {"settings", "Settings", true, std::nullopt},
                                                       {"quit", "Quit", true, std::nullopt}};
    ASSERT_TRUE(shell
                    .create_tray(items, std::nullopt, true,
                                 [&](const std::string& id) { picked.push_back(id); })
                    .ok());
    // Each pick opens the menu afresh. With three items, 1, 3 and 2 downs pick the first, third
    // and second items.
    pick_from_tray_menu(shell.shell_window(), 1);
    pick_from_tray_menu(shell.shell_window(), 3);
    pick_from_tray_menu(shell.shell_window(), 2);
  });
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_EQ(picked, (std::vector<std::string>{"toggle", "quit", "settings"}));
}

// ---------------------------------------------------------------- hotkey

void press_chord(std::initializer_list<WORD> keys) {
  // All presses go in the given order, then the releases in reverse, in one SendInput call so no
  // other input comes between them. For Ctrl, Shift, P that is Ctrl, Shift, P down, then P, Shift,
  // Ctrl up.
  std::vector<INPUT> inputs;
  for (WORD key : keys) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    inputs.push_back(input);
  }
  // Walks backwards with a pre-decrement, since initializer_list has no reverse iterator members.
  for (auto it = keys.end(); it != keys.begin();) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = *--it;
    input.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(input);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

TEST_F(Win32ShellTest, RegisteredHotkeyReachesItsHandlerAsAPressOnly) {
  // Written on the core's command thread, read here once the loop has ended.
  std::vector<std::pair<std::string, platform::HotkeyEventState>> heard;
  // The atomic counter is polled across threads; `heard` itself is read only after the loop has
  // ended.
  std::atomic<int> presses = 0;
  auto ended = run({}, [&](Win32Shell& shell) {
    ASSERT_TRUE(
        shell
            .register_hotkey("CommandOrControl+Shift+P",
                             [&](const std::string& text, platform::HotkeyEventState state) {
                               heard.emplace_back(text, state);
                               ++presses;
                             })
            .ok());
    // "Ctrl+Shift+P" is the same chord as the one just registered, so it collides; a chord with an
    // unknown key name is refused as well.
    EXPECT_FALSE(shell.register_hotkey("Ctrl+Shift+P", {}).ok()) << "the same chord is held";
    EXPECT_FALSE(shell.register_hotkey("Ctrl+Nope", {}).ok());
    press_chord({VK_CONTROL, VK_SHIFT, 'P'});
    EXPECT_TRUE(pump_until([&] { return presses > 0; }));
    // After unregistering, a second press must not reach the handler. The pump below only waits
    // 200 ms for any late message, and its false result is ignored.
    ASSERT_TRUE(shell.unregister_hotkey("CommandOrControl+Shift+P").ok());
    press_chord({VK_CONTROL, VK_SHIFT, 'P'});
    pump_until([] { return false; }, std::chrono::milliseconds(200));
    // Unregistering twice fails, because the chord is no longer held.
    EXPECT_FALSE(shell.unregister_hotkey("CommandOrControl+Shift+P").ok());
  });
  ASSERT_TRUE(ended.ok()) << ended.error();
  // The release of the chord adds no entry; only a press is delivered, carrying the text it was
  // registered with.
  ASSERT_EQ(heard.size(), 1U) << "one press, and nothing once unregistered";
  EXPECT_EQ(heard.front().first, "CommandOrControl+Shift+P");
  EXPECT_EQ(heard.front().second, platform::HotkeyEventState::kPressed);
}

}  // namespace
}  // namespace brisko::shell::win32
