#include "shell/win32/main_thread_queue.hpp"

#include <utility>

#include "shell/win32/window_class.hpp"

namespace brisko::shell::win32 {

namespace {

constexpr const wchar_t* kClassName = L"BriskoMainThreadQueue";
constexpr UINT kRunPosted = WM_APP + 1;

}  // namespace

MainThreadQueue::MainThreadQueue() {
  static const bool registered = register_window_class(kClassName, DefWindowProcW);
  static_cast<void>(registered);
  window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&window_proc));
  }
}

MainThreadQueue::~MainThreadQueue() {
  {
    std::lock_guard lock(mutex_);
    work_.clear();
  }
  if (window_ != nullptr) DestroyWindow(window_);
}

void MainThreadQueue::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (window_ == nullptr) return;
  work_.push_back(std::move(work));
  // One message for any number of posts: the queue of window messages stays short however much
  // the workers post, and a full one (10,000 messages) never drops work.
  if (!woken_) woken_ = PostMessageW(window_, kRunPosted, 0, 0) != FALSE;
}

void MainThreadQueue::run_posted() {
  {
    std::lock_guard lock(mutex_);
    woken_ = false;
  }
  // Each work is taken from the queue only when its turn comes: one that turns a loop of its own
  // (a message box, a wait that pumps) leaves the works after it to that loop, instead of holding
  // them back until it returns.
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (work_.empty()) return;
      work = std::move(work_.front());
      work_.pop_front();
    }
    work();
  }
}

LRESULT CALLBACK MainThreadQueue::window_proc(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
  if (message == kRunPosted) {
    auto* queue = reinterpret_cast<MainThreadQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (queue != nullptr) queue->run_posted();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace brisko::shell::win32
