// The Win32 shell with its pages in the web views over the stand-in environment, under Wine's
// desktop without a display: the whole road from a page's message to the program's commands and
// back, events to every page, foreign pages, grants and focus.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/windows/windows.hpp"
#include "manifest/app_manifest.hpp"
#include "shell/win32/win32_shell.hpp"
#include "stand_in_webview2.hpp"
#include "win32_test_support.hpp"

namespace brisko::shell::win32 {
namespace {

using stand_in::ComPtr;

constexpr const wchar_t* kOverlayPage = L"https://brisko.localhost/index.html";

class Win32Pages : public ::testing::Test {
 protected:
  // Runs the shell's loop with the overlay and settings windows; `body` runs once both pages
  // have loaded, and the loop ends after it.
  void run(const std::function<void()>& body) {
    shell_ = std::make_unique<Win32Shell>(
        [this](WebViewEvents events) {
          return make_web_views(
              stand_in::environment_factory(pending_, environment_, S_OK, nullptr),
              std::move(events));
        },
        [this](const std::string& text) { notices_.push_back(text); });
    pending_.post = [this](std::function<void()> work) { shell_->post_to_main(std::move(work)); };
    platform::AppContext context;
    context.identity = {"Brisko", "0.0.0", "org.brisko.win32-pages-test"};
    context.configured_windows = {manifest::main_window_settings(),
                                  app::settings_window_settings()};
    platform::AppHooks hooks;
    hooks.command_handler = [this](platform::CommandInvocation call) {
      commands_.push_back(call.command + " from " + call.window_label);
      if (call.command != "echo") return false;
      call.resolver->resolve(call.args_json);
      return true;
    };
    // The set-up hook runs on the core's command thread; the body plays the pages, on the loop.
    hooks.setup = [this, body]() -> platform::ShellStatus {
      shell_->post_to_main([this, body] {
        const bool loaded = testing::pump_until([this] {
          if (environment_->controllers.size() < 2) return false;
          for (const auto& controller : environment_->controllers) {
            if (controller->webview->source.empty()) return false;
          }
          return true;
        });
        EXPECT_TRUE(loaded);
        if (loaded) body();
        shell_->request_exit(0);
      });
      return Done{};
    };
    ASSERT_TRUE(shell_->build_app(std::move(context), std::move(hooks)));
    ASSERT_TRUE(shell_->run_event_loop());
  }

  // The page of a window (the overlay's controller is asked for first).
  stand_in::WebView& page(std::size_t index) {
    return *environment_->controllers.at(index)->webview.Get();
  }

  // The page's next message from the shell not read yet, waiting for it if need be.
  std::string next_sent(stand_in::WebView& page,
                        std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::size_t& read = read_[&page];
    if (!testing::pump_until([&] { return page.posted.size() > read; }, limit)) return "nothing";
    return page.posted[read++];
  }

  stand_in::Pending pending_;
  ComPtr<stand_in::Environment> environment_ = stand_in::make<stand_in::Environment>(pending_);
  std::unique_ptr<Win32Shell> shell_;
  std::vector<std::string> commands_;
  std::vector<std::string> notices_;
  std::map<const stand_in::WebView*, std::size_t> read_;
};

TEST_F(Win32Pages, ACommandReachesTheDispatcherWithItsWindowAndItsReplyComesBack) {
  run([this] {
    stand_in::WebView& overlay = page(0);
    overlay.page_posts(kOverlayPage, LR"({"id":1,"cmd":"echo","args":"{\"q\":1}"})");
    EXPECT_EQ(next_sent(overlay), R"({"settle":[1,true,{"q":1}]})");
    overlay.page_posts(kOverlayPage, LR"({"id":2,"cmd":"nothing"})");
    EXPECT_EQ(next_sent(overlay), R"({"settle":[2,false,"command nothing not found"]})");
    EXPECT_EQ(commands_, (std::vector<std::string>{"echo from main", "nothing from main"}));
  });
}

// The runtime's browser process ends (a crash, an update): both windows get new web views through
// the shell's loop, their pages load again and answer; a web view that then cannot be created at
// all is told to the user.
TEST_F(Win32Pages, AfterTheBrowserProcessEndsTheWindowsComeBackAndAnswer) {
  run([this] {
    environment_->browser_process_exits();
    ASSERT_TRUE(testing::pump_until([this] {
      if (environment_->controllers.size() < 4) return false;
      for (std::size_t i : {2U, 3U}) {
        if (environment_->controllers[i]->webview->source.empty()) return false;
      }
      return true;
    }));
    EXPECT_EQ(environment_->handed_out, 2);
    stand_in::WebView& overlay = page(2);
    overlay.page_posts(kOverlayPage, LR"({"id":1,"cmd":"echo","args":"{\"q\":1}"})");
    EXPECT_EQ(next_sent(overlay), R"({"settle":[1,true,{"q":1}]})");
    EXPECT_TRUE(notices_.empty());

    environment_->failing_creations = 10;
    environment_->browser_process_exits();
    ASSERT_TRUE(testing::pump_until([this] { return notices_.size() == 2; }));
    EXPECT_NE(notices_[0].find("cannot show its page"), std::string::npos) << notices_[0];
  });
}

TEST_F(Win32Pages, EventsReachEveryPageAndFocusComesFromTheController) {
  run([this] {
    for (std::size_t i : {0U, 1U}) {
      page(i).page_posts(
          page(i).source,
          LR"({"id":1,"cmd":"event:listen","args":"{\"event\":\"theme-changed\"}"})");
      EXPECT_EQ(next_sent(page(i)), R"({"settle":[1,true,null]})");
    }
    ASSERT_TRUE(shell_->emit_to_all("theme-changed", R"("dark")"));
    for (std::size_t i : {0U, 1U}) {
      EXPECT_EQ(next_sent(page(i)), R"({"event":["theme-changed","dark"]})");
    }
    page(0).page_posts(kOverlayPage,
                       LR"({"id":2,"cmd":"event:listen","args":"{\"event\":\"window:focus\"}"})");
    EXPECT_EQ(next_sent(page(0)), R"({"settle":[2,true,null]})");
    environment_->controllers[0]->focus(true);
    EXPECT_EQ(next_sent(page(0)), R"({"event":["window:focus",null]})");
  });
}

// A show by the hotkey focuses the window, which hands the focus on to its web view: the web view
// losing it meanwhile is no blur (the unlocked overlay hides on one); going to another window is.
TEST_F(Win32Pages, OnlyLeavingTheWindowIsABlur) {
  run([this] {
    stand_in::WebView& overlay = page(0);
    overlay.page_posts(kOverlayPage,
                       LR"({"id":1,"cmd":"event:listen","args":"{\"event\":\"window:blur\"}"})");
    EXPECT_EQ(next_sent(overlay), R"({"settle":[1,true,null]})");
    ASSERT_TRUE(shell_->focus_window("main"));
    ASSERT_EQ(GetForegroundWindow(), shell_->window_handle("main"));
    environment_->controllers[0]->focus(false);
    EXPECT_EQ(next_sent(overlay, std::chrono::milliseconds(0)), "nothing");

    HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(other);
    environment_->controllers[0]->focus(false);
    EXPECT_EQ(next_sent(overlay), R"({"event":["window:blur",null]})");
    DestroyWindow(other);
  });
}

TEST_F(Win32Pages, ForeignMessagesAreIgnoredAndGrantsHold) {
  run([this] {
    stand_in::WebView& overlay = page(0);
    overlay.page_posts(L"https://example.com/", LR"({"id":1,"cmd":"echo","args":"{}"})");
    EXPECT_EQ(next_sent(overlay, std::chrono::milliseconds(300)), "nothing");
    // Only the overlay may write the clipboard.
    stand_in::WebView& settings = page(1);
    settings.page_posts(settings.source,
                        LR"({"id":1,"cmd":"clipboard:write_text","args":"{}","secret":"s"})");
    EXPECT_TRUE(next_sent(settings).starts_with(R"({"settle":[1,false,)"));
    EXPECT_TRUE(commands_.empty());
  });
}

}  // namespace
}  // namespace brisko::shell::win32
