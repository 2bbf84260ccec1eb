#include "win32_test_support.hpp"

namespace brisko::shell::win32::testing {

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

NotificationAreaStandIn::NotificationAreaStandIn() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &NotificationAreaStandIn::window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"Shell_TrayWnd";
    return RegisterClassExW(&window_class) != 0;
  }();
  static_cast<void>(registered);
  window_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

NotificationAreaStandIn::~NotificationAreaStandIn() { DestroyWindow(window_); }

LRESULT CALLBACK NotificationAreaStandIn::window_proc(HWND window, UINT message, WPARAM wparam,
                                                      LPARAM lparam) {
  auto* self = reinterpret_cast<NotificationAreaStandIn*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_COPYDATA && self != nullptr) {
    self->requests.push_back(
        static_cast<DWORD>(reinterpret_cast<const COPYDATASTRUCT*>(lparam)->dwData));
    return TRUE;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace brisko::shell::win32::testing
