// The Windows program (the core over the Win32 shell, its pages in the stand-in web views) while
// a command waits for a slow `bw`: the overlay's thread goes on taking messages, so that Windows
// never calls the window hung, and a page command that arrives meanwhile is answered after the
// waiting one, in the order the page sent them.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/application/start.hpp"
#include "fake_bw/fake_bw.hpp"
#include "manifest/app_context.hpp"
#include "platform/windows/known_folders.hpp"
#include "shell/win32/win32_shell.hpp"
#include "stand_in_webview2.hpp"
#include "win32_test_support.hpp"

namespace brisko::shell::win32 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using brisko::testing::FakeBw;
using brisko::testing::FakeBwMatch;
using brisko::testing::FakeBwResponse;

constexpr int kUnlockMs = 8000;

// One SendMessageTimeoutW to the overlay, as Windows and other programs ask whether it is hung.
struct Probe {
  Clock::time_point sent;
  bool answered = false;
  // Unanswered at once, not after the time-out: Windows takes the window for hung.
  bool hung = false;
};

// Another thread's probes of a window every half second, until stopped.
class HungWindowProbe {
 public:
  explicit HungWindowProbe(HWND window)
      : thread_([this, window] {
          auto next = Clock::now();
          while (!stopping_.load()) {
            if (Clock::now() < next) {
              std::this_thread::sleep_for(10ms);
              continue;
            }
            Probe probe{Clock::now()};
            DWORD_PTR result = 0;
            probe.answered =
                SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result) != 0;
            probe.hung = !probe.answered && Clock::now() - probe.sent < 500ms;
            {
              std::lock_guard lock(mutex_);
              probes_.push_back(probe);
            }
            next = std::max(next + 500ms, Clock::now());
          }
        }) {}
  HungWindowProbe(const HungWindowProbe&) = delete;
  HungWindowProbe& operator=(const HungWindowProbe&) = delete;
  ~HungWindowProbe() { stop(); }

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // The probes sent within [from, to).
  std::vector<Probe> between(Clock::time_point from, Clock::time_point to) {
    std::lock_guard lock(mutex_);
    std::vector<Probe> out;
    std::copy_if(probes_.begin(), probes_.end(), std::back_inserter(out),
                 [&](const Probe& p) { return p.sent >= from && p.sent < to; });
    return out;
  }

 private:
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<Probe> probes_;
  std::thread thread_;
};

class Win32BusyLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    identifier_ = "org.brisko.busy-loop-test-" + std::to_string(GetCurrentProcessId());
    config_dir_ = *platform::windows::known_folders(identifier_).app_config_dir;
    fs::create_directories(config_dir_);
    // The terms accepted in an earlier run: the overlay is the only page.
    std::ofstream(config_dir_ / "preferences.json")
        << R"({"terms": {"version": "2026-02-16", "accepted_at": "1771200000"},)"
           R"( "session_ttl_min": null, "hotkey": null})";
    fake_.on({"status"}, FakeBwResponse{R"({"serverUrl":null,"lastSync":null,)"
                                        R"("userEmail":"a@example.com","status":"locked"})"});
    FakeBwResponse unlocked{"c2Vzc2lvbi1rZXktZm9yLXRoZS13aW5lLXRlc3Q="};
    unlocked.delay_ms = kUnlockMs;
    fake_.add({FakeBwMatch::kPrefix, {"--raw", "unlock"}, {}, {unlocked}});
    fake_.otherwise(FakeBwResponse{"", "not scripted", 1});
  }
  void TearDown() override {
    fs::remove_all(config_dir_);
    // Where the web views' data would go, had the stand-in made any.
    if (const char* local = std::getenv("LOCALAPPDATA"))
      fs::remove_all(fs::path(local) / identifier_);
  }

  // Runs `work` on the shell's thread and waits up to `limit` for its value.
  template <typename T>
  std::optional<T> on_main(std::function<T()> work, std::chrono::milliseconds limit = 200ms) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    shell_->post_to_main([promise, work = std::move(work)] { promise->set_value(work()); });
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future.get();
  }

  // Polls `check` on the shell's thread until it holds; false after `limit`.
  bool until_main(const std::function<bool()>& check, std::chrono::milliseconds limit = 60s) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (on_main<bool>(check).value_or(false)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The process of the first `bw unlock`, once it has started (for SYNCHRONIZE).
  HANDLE unlock_process(std::chrono::milliseconds limit) const {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      for (const auto& run : fake_.runs()) {
        if (std::find(run.args.begin(), run.args.end(), "unlock") == run.args.end()) continue;
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(run.pid));
        // Gone already: it ended before anything could be probed.
        return process != nullptr ? process : INVALID_HANDLE_VALUE;
      }
      std::this_thread::sleep_for(20ms);
    }
    return nullptr;
  }

  // The program as brisko.exe starts it, but for its pages (the stand-in's) and its per-user
  // folders (this test's own); `drive` runs on a thread of its own while the loop runs, and the
  // program is asked to quit after it.
  void run_program(const std::function<void()>& drive) {
    shell_ = std::make_unique<Win32Shell>([this](WebViewEvents events) {
      return make_web_views(stand_in::environment_factory(pending_, environment_, S_OK, nullptr),
                            std::move(events));
    });
    pending_.post = [this](std::function<void()> work) { shell_->post_to_main(std::move(work)); };
    std::thread driver([this, drive] {
      drive();
      shell_->post_to_main([this] { shell_->request_exit(0); });
    });
    const int code = app::run(*shell_, [this] {
      platform::AppContext context = manifest::build_app_context();
      context.identity.identifier = identifier_;
      return context;
    });
    driver.join();
    EXPECT_EQ(code, 0);
  }

  std::string identifier_;
  fs::path config_dir_;
  FakeBw fake_;
  testing::NotificationAreaStandIn notification_area_;
  stand_in::Pending pending_;
  stand_in::ComPtr<stand_in::Environment> environment_ =
      stand_in::make<stand_in::Environment>(pending_);
  std::unique_ptr<Win32Shell> shell_;
};

TEST_F(Win32BusyLoop, WhileBwUnlocksTheOverlayTakesMessagesAndALaterCommandWaitsItsTurn) {
  std::vector<std::string> replies;
  std::vector<Probe> idle;
  std::vector<Probe> probes;
  Clock::time_point began;  // bw unlock started
  Clock::time_point ended;  // bw unlock ended
  run_program([&] {
    // The overlay with its page loaded.
    HWND overlay = nullptr;
    stand_in::WebView* page = nullptr;
    ASSERT_TRUE(until_main([&] {
      overlay = shell_->window_handle("main");
      for (std::size_t i = 0; i < environment_->controllers.size(); ++i) {
        auto& view = *environment_->controllers[i]->webview.Get();
        if (environment_->parents[i] == overlay && !view.source.empty()) page = &view;
      }
      return page != nullptr;
    })) << "the overlay's page did not load";
    const std::wstring source = *on_main<std::wstring>([&] { return page->source; });
    HungWindowProbe probe(overlay);
    // A few probes of the idle program first: what a loop that takes its messages gives.
    const auto resting = Clock::now();
    std::this_thread::sleep_for(1200ms);
    idle = probe.between(resting, Clock::now());

    shell_->post_to_main([page, source] {
      page->page_posts(source,
                       LR"({"id":1,"cmd":"bw_unlock","args":"{\"password\":\"a password\"}"})");
    });
    HANDLE bw = unlock_process(30s);
    began = Clock::now();
    ASSERT_NE(bw, nullptr) << "bw unlock did not start";
    ASSERT_NE(bw, INVALID_HANDLE_VALUE) << "bw unlock ended before it could be watched";
    std::this_thread::sleep_for(500ms);
    shell_->post_to_main([page, source] {
      page->page_posts(source, LR"({"id":2,"cmd":"app_get_flags","args":"{}"})");
    });

    const auto deadline = Clock::now() + 120s;
    bool unlock_replied = false;
    while (Clock::now() < deadline) {
      if (ended == Clock::time_point{} && WaitForSingleObject(bw, 0) == WAIT_OBJECT_0) {
        ended = Clock::now();
      }
      const auto sent = on_main<std::vector<std::string>>([&] { return page->posted; });
      if (sent) {
        replies.clear();
        std::copy_if(sent->begin(), sent->end(), std::back_inserter(replies),
                     [](const std::string& m) { return m.starts_with(R"({"settle":)"); });
        unlock_replied = std::any_of(replies.begin(), replies.end(), [](const auto& m) {
          return m.starts_with(R"({"settle":[1,)");
        });
        if (replies.size() >= 2 && ended != Clock::time_point{}) break;
      }
      std::this_thread::sleep_for(50ms);
    }
    CloseHandle(bw);
    ASSERT_TRUE(unlock_replied) << "bw_unlock was never answered";
    ASSERT_NE(ended, Clock::time_point{}) << "bw unlock never ended";
    probes = probe.between(began, ended);
  });

  const auto failed =
      std::count_if(probes.begin(), probes.end(), [](const Probe& p) { return !p.answered; });
  const auto idle_answered =
      std::count_if(idle.begin(), idle.end(), [](const Probe& p) { return p.answered; });
  std::printf("[ probes   ] idle: %zu of %zu SendMessageTimeout probes answered\n",
              static_cast<std::size_t>(idle_answered), idle.size());
  const auto hung =
      std::count_if(probes.begin(), probes.end(), [](const Probe& p) { return p.hung; });
  std::printf(
      "[ probes   ] bw unlock (%.1f s): %zu of %zu SendMessageTimeout probes answered, %zu "
      "refused at once as hung\n",
      std::chrono::duration<double>(ended - began).count(),
      probes.size() - static_cast<std::size_t>(failed), probes.size(),
      static_cast<std::size_t>(hung));
  EXPECT_GE(probes.size(), 4U) << "bw ended too soon to tell";
  EXPECT_EQ(failed, 0) << "the overlay's thread took no message while bw ran";
  ASSERT_EQ(replies.size(), 2U);
  EXPECT_TRUE(replies[0].starts_with(R"({"settle":[1,true,)")) << replies[0];
  EXPECT_TRUE(replies[1].starts_with(R"({"settle":[2,true,)")) << replies[1];
}

}  // namespace
}  // namespace brisko::shell::win32
