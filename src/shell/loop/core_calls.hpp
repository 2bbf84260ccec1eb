#pragma once

// The desktop's calls into the core, for both desktop shells: what a page posts, a close the
// user asks for, a window event, a tray pick, a hotkey press and the set-up hook. The toolkit's
// thread hands each one over as it arrives and returns at once; the core's command thread takes
// them one at a time in that order, so a command that waits for `bw` keeps the later ones
// waiting exactly as it did when it held the toolkit's thread, while that thread goes on
// answering the desktop and painting.
//
// What must happen on the toolkit's thread (the page bridge, the window itself) is asked of it
// from the command thread through the loop and waited for; it fails at once once the loop has
// ended.

#include <functional>
#include <memory>
#include <string>

#include "platform/shell.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "shell/loop/command_thread.hpp"
#include "shell/loop/loop_lifetime.hpp"

namespace brisko::shell {

class CoreCalls {
 public:
  // Destroys a window on the toolkit's thread: a close nobody refused.
  using DestroyWindow = std::function<void(const std::string& label)>;

  CoreCalls(LoopLifetime& loop, LoopLifetime::Post post, DestroyWindow destroy);
  CoreCalls(const CoreCalls&) = delete;
  CoreCalls& operator=(const CoreCalls&) = delete;
  ~CoreCalls() = default;

  // Set once the application is built, before the loop turns.
  void connect(const platform::AppHooks* hooks, bridge::PageBridge* bridge) {
    hooks_ = hooks;
    bridge_ = bridge;
  }

  // --- From the toolkit's thread; each returns at once.

  // The bridge takes the message when its turn comes: a page-side operation runs then, on the
  // toolkit's thread, and a command on the command thread.
  void page_message(const std::string& label, bridge::PageMessage message);
  // The core's listener may refuse; else a page with a close hook ("window:close-requested")
  // decides itself and closes its window through its own operation; else the window goes.
  void close_requested(const std::string& label);
  // Destroyed, focus changed: for the core's listener.
  void window_event(const std::string& label, platform::WindowEventKind kind);
  // Any other work of the core (a tray pick, a hotkey press, the set-up hook).
  void run(std::function<void()> work) { thread_.post(std::move(work)); }

  // --- From the command thread.

  // Runs `work` on the toolkit's thread and waits; false when the loop has ended.
  bool on_toolkit_thread(const std::function<void()>& work);
  [[nodiscard]] bool on_command_thread() const { return thread_.on_thread(); }

  // The loop has ended: the work in hand finishes (its calls to the loop fail), what waits is
  // dropped.
  void stop() { thread_.stop(); }

 private:
  LoopLifetime& loop_;
  LoopLifetime::Post post_;
  DestroyWindow destroy_;
  const platform::AppHooks* hooks_ = nullptr;
  bridge::PageBridge* bridge_ = nullptr;  // toolkit's thread only
  CommandThread thread_;                  // last: stopped before the rest goes
};

}  // namespace brisko::shell
