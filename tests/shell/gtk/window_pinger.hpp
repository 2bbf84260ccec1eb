#pragma once

// Plays a window manager's part in the _NET_WM_PING protocol from an X connection of its own:
// pings a client window at a steady pace, as a window manager does to tell a hung program from a
// live one, and records when each ping went out and when its answer came back to the root
// window; it also records when the window was unmapped.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brisko::testing {

using SteadyTime = std::chrono::steady_clock::time_point;

struct WindowPing {
  SteadyTime sent;
  std::optional<SteadyTime> answered;
};

// What the pings tell of a stretch of time: how many went out within it, how many of those were
// answered within it, and the longest time within it without an answer.
struct PingFigures {
  std::size_t sent = 0;
  std::size_t answered = 0;
  std::chrono::milliseconds largest_gap{0};
  [[nodiscard]] std::string text() const;
};
PingFigures ping_figures(const std::vector<WindowPing>& pings, SteadyTime from, SteadyTime to);

class WindowPinger {
 public:
  WindowPinger(unsigned long window, std::chrono::milliseconds interval);
  WindowPinger(const WindowPinger&) = delete;
  WindowPinger& operator=(const WindowPinger&) = delete;
  ~WindowPinger();

  [[nodiscard]] bool connected() const { return connected_; }
  [[nodiscard]] std::vector<WindowPing> pings() const;
  [[nodiscard]] std::vector<SteadyTime> unmapped() const;
  // Waits until some ping has been answered; false after `timeout`.
  bool wait_answered(std::chrono::milliseconds timeout) const;

 private:
  void run(void* display);

  unsigned long window_;
  std::chrono::milliseconds interval_;
  bool connected_ = false;
  mutable std::mutex mutex_;
  std::vector<WindowPing> pings_;
  std::vector<SteadyTime> unmapped_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace brisko::testing
