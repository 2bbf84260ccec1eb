#pragma once

// Work for the main thread from any thread: a queue drained by a message-only window that the
// main thread's message loop serves. A post wakes the loop with one window message.

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace brisko::shell::win32 {

class MainThreadQueue {
 public:
  // On the main thread: creates the message-only window.
  MainThreadQueue();
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;
  ~MainThreadQueue();

  // Any thread. Work posted after the window is gone is dropped.
  void post(std::function<void()> work);
  [[nodiscard]] HWND window() const { return window_; }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_posted();

  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> work_;
  bool woken_ = false;  // a wake-up message is on its way
};

}  // namespace brisko::shell::win32
