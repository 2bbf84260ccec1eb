// The order of the core on a desktop shell: what arrives while a command waits for `bw` (page
// commands, page-side operations, a tray pick, a close) is taken after that command has
// answered, one at a time, in the order it arrived, while the toolkit's loop goes on turning.

#include "shell/loop/core_calls.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hand_loop.hpp"

namespace brisko::shell {
namespace {

// The page side of the bridge: records the scripts it is asked to run, in order.
class RecordingHost final : public bridge::PageHost {
 public:
  explicit RecordingHost(HandLoop& loop) : loop_(loop) {}

  void evaluate_script(const std::string& /*label*/, const SecretString& script,
                       bridge::ScriptKind /*kind*/) override {
    std::lock_guard lock(mutex_);
    scripts_.emplace_back(script.view());
  }
  bool shows_app_page(const std::string& /*label*/) override { return true; }
  void post_message(std::function<void()> work) override { loop_.post()(std::move(work)); }
  void show_window(const std::string& /*label*/) override {}
  void hide_window(const std::string& /*label*/) override {}
  void focus_window(const std::string& /*label*/) override {}
  bool window_visible(const std::string& /*label*/) override { return true; }
  bool window_focused(const std::string& /*label*/) override { return true; }
  int scale_factor(const std::string& /*label*/) override { return 1; }
  bridge::PixelSize inner_size(const std::string& /*label*/) override { return {400, 300}; }
  void set_inner_size(const std::string& /*label*/, int /*width*/, int /*height*/) override {}
  Status<std::string> start_dragging(const std::string& /*label*/) override { return Done{}; }
  void toggle_maximize(const std::string& /*label*/) override {}
  void close_window(const std::string& /*label*/) override {}
  void destroy_window(const std::string& /*label*/) override {}
  Status<std::string> write_clipboard(SecretString /*text*/) override { return Done{}; }
  Result<bool, std::string> change_autostart(bridge::AutostartChange /*change*/) override {
    return false;
  }
  Status<std::string> open_url(const std::string& /*url*/) override { return Done{}; }

  std::vector<std::string> scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
  }

 private:
  HandLoop& loop_;
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
};

// The call id each settle script answers, in the order the page heard them.
std::vector<int> settled_ids(const std::vector<std::string>& scripts) {
  std::vector<int> ids;
  for (const std::string& script : scripts) {
    const auto open = script.find("__settle(");
    if (open != std::string::npos) ids.push_back(std::stoi(script.substr(open + 9)));
  }
  return ids;
}

bridge::PageMessage message(std::uint64_t id, std::string cmd, std::string args = "{}") {
  bridge::PageMessage out;
  out.id = id;
  out.cmd = std::move(cmd);
  out.args = SecretString(args);
  out.from_app_origin = true;
  return out;
}

// A core whose `bw_unlock` waits, as for a slow `bw`, until the test lets it go; everything the
// core is handed is written down in the order it ran, with the thread it ran on.
class CoreCallsTest : public ::testing::Test {
 protected:
  CoreCallsTest() {
    hooks_.command_handler = [this](platform::CommandInvocation invocation) {
      if (invocation.command == "no_such_command") return false;
      note(invocation.command);
      if (invocation.command == "bw_unlock") {
        std::unique_lock lock(mutex_);
        unlock_started_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
      }
      invocation.resolver->resolve(SecretString(std::string_view("null")));
      return true;
    };
    hooks_.window_event_listener = [this](const std::string& label, platform::WindowEventKind kind,
                                          bool& refuse) {
      if (kind == platform::WindowEventKind::kCloseRequested) {
        note("close:" + label);
        refuse = refuse_close_;
      }
      if (kind == platform::WindowEventKind::kFocusChanged) note("focus:" + label);
    };
    bridge_.page_started("main");
    calls_.connect(&hooks_, &bridge_);
    loop_.start();
  }
  ~CoreCallsTest() override {
    release();
    loop_.end();
    calls_.stop();
  }

  void note(const std::string& what) {
    std::lock_guard lock(mutex_);
    ran_.push_back(what);
    on_command_thread_ = on_command_thread_ && calls_.on_command_thread();
  }
  std::vector<std::string> ran() {
    std::lock_guard lock(mutex_);
    return ran_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  bool unlock_started() {
    std::lock_guard lock(mutex_);
    return unlock_started_;
  }

  HandLoop hand_;
  LoopLifetime loop_;
  RecordingHost host_{hand_};
  bridge::PageBridge bridge_{host_, platform::AppIdentity{"Brisko", "0", "app.brisko.desktop"}, {}};
  platform::AppHooks hooks_;
  std::vector<std::string> destroyed_;  // toolkit's thread only
  CoreCalls calls_{loop_, hand_.post(),
                   [this](const std::string& label) { destroyed_.push_back(label); }};
  bool refuse_close_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> ran_;
  bool unlock_started_ = false;
  bool released_ = false;
  bool on_command_thread_ = true;
};

TEST_F(CoreCallsTest, WhatArrivesDuringASlowCommandRunsAfterItInArrivalOrder) {
  calls_.page_message("main", message(1, "bw_unlock", R"({"password":"hunter2"})"));
  ASSERT_TRUE(hand_.run_until([this] { return unlock_started(); }));

  // The toolkit's thread takes all of these while `bw` runs, and its loop keeps turning.
  calls_.page_message("main", message(2, "vault_search", R"({"query":"git"})"));
  calls_.page_message("main", message(3, "event:listen", R"({"event":"overlay-shown"})"));
  calls_.run([this] { note("tray:settings"); });
  calls_.page_message("main", message(4, "no_such_command"));
  calls_.page_message("main", message(5, "bw_status"));
  calls_.window_event("main", platform::WindowEventKind::kFocusChanged);
  calls_.close_requested("main");
  bool loop_turned = false;
  hand_.post()([&] { loop_turned = true; });
  ASSERT_TRUE(hand_.run_until([&] { return loop_turned; }));
  EXPECT_EQ(ran(), std::vector<std::string>{"bw_unlock"});
  EXPECT_TRUE(host_.scripts().empty()) << "a call was answered before the running command";

  release();
  ASSERT_TRUE(hand_.run_until([this] { return !destroyed_.empty(); }));
  ASSERT_TRUE(hand_.run_until([this] { return settled_ids(host_.scripts()).size() == 5; }));
  EXPECT_EQ(ran(), (std::vector<std::string>{"bw_unlock", "vault_search", "tray:settings",
                                             "bw_status", "focus:main", "close:main"}));
  EXPECT_EQ(settled_ids(host_.scripts()), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(on_command_thread_) << "the core ran off its command thread";
  EXPECT_EQ(destroyed_, std::vector<std::string>{"main"});
  const std::string unknown = host_.scripts()[3];
  EXPECT_NE(unknown.find("command no_such_command not found"), std::string::npos) << unknown;
}

TEST_F(CoreCallsTest, ACloseGoesToThePageHookOrNowhereWhenTheCoreKeepsTheWindow) {
  // The page's close hook decides when the core lets the close go ahead.
  calls_.page_message("main", message(1, "event:listen", R"({"event":"window:close-requested"})"));
  calls_.close_requested("main");
  ASSERT_TRUE(hand_.run_until([this] {
    const auto scripts = host_.scripts();
    return scripts.size() == 2;
  }));
  EXPECT_NE(host_.scripts()[1].find("window:close-requested"), std::string::npos);
  EXPECT_TRUE(destroyed_.empty());

  refuse_close_ = true;  // read on the command thread only after the next post
  bridge_.subscribe("main", "window:close-requested", false);
  calls_.close_requested("main");
  calls_.run([this] { note("after"); });
  ASSERT_TRUE(hand_.run_until([this] { return ran().size() == 3; }));
  EXPECT_EQ(ran(), (std::vector<std::string>{"close:main", "close:main", "after"}));
  EXPECT_EQ(host_.scripts().size(), 2U);
  EXPECT_TRUE(destroyed_.empty());
}

TEST_F(CoreCallsTest, TheLoopsEndLetsTheRunningCommandFinishAndDropsWhatWaits) {
  calls_.page_message("main", message(1, "bw_unlock"));
  ASSERT_TRUE(hand_.run_until([this] { return unlock_started(); }));
  calls_.page_message("main", message(2, "bw_status"));
  calls_.close_requested("main");

  // The loop has returned; the command in hand still finishes, and nothing after it runs.
  loop_.end();
  release();
  calls_.stop();
  EXPECT_EQ(ran(), std::vector<std::string>{"bw_unlock"});
  EXPECT_TRUE(destroyed_.empty());
}

}  // namespace
}  // namespace brisko::shell
