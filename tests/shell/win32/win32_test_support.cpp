#include "win32_test_support.hpp"

#include <shellapi.h>

#include <cwchar>

namespace brisko::shell::win32::testing {

// The deadline is checked once per round, so the result can come up to about 10 ms plus message
// handling after `limit`; `done` is tested before any waiting, so a condition already true returns
// at once.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Sleeps until new input arrives or 10 ms pass, so the loop does not spin while the condition
    // is false.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

namespace {

// The head of what Wine's Shell_NotifyIconW sends its taskbar (a format of Wine's own, not the
// NOTIFYICONDATAW of the caller).
struct WineNotifyData {
  LONG window;
  UINT id;
  UINT flags;
  UINT callback_message;
  WCHAR tip[128];
};

}  // namespace

NotificationAreaStandIn::NotificationAreaStandIn(int refused) : refused_adds(refused) {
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
  // Until this line runs, GWLP_USERDATA is zero, so messages sent during creation find no object
  // and go to DefWindowProcW.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

NotificationAreaStandIn::~NotificationAreaStandIn() { DestroyWindow(window_); }

LRESULT CALLBACK NotificationAreaStandIn::window_proc(HWND window, UINT message, WPARAM wparam,
                                                      LPARAM lparam) {
  auto* self = reinterpret_cast<NotificationAreaStandIn*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_COPYDATA && self != nullptr) {
    const auto* copied = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    return self->answer(static_cast<DWORD>(copied->dwData), copied->lpData, copied->cbData);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

BOOL NotificationAreaStandIn::answer(DWORD request, const void* data, DWORD size) {
  requests.push_back(request);
  switch (request) {
    case NIM_ADD: {
      if (refused_adds > 0) {
        --refused_adds;
        return FALSE;
      }
      holds_icon = true;
      // A payload shorter than the head leaves the previous flags and tooltip as they were, though
      // the add is still taken.
      if (size >= sizeof(WineNotifyData)) {
        const auto* head = static_cast<const WineNotifyData*>(data);
        flags = head->flags;
        // wcsnlen is bounded by the 128 characters of the field, so a tip that fills the field
        // without a terminator is still read to its end and no further.
        tooltip.assign(head->tip, wcsnlen(head->tip, 128));
      }
      return TRUE;
    }
    // Removal reports whether an icon was held; any other request, such as a modify for a balloon,
    // succeeds only while an icon is held, which is why a notification fails before an add is
    // taken.
    case NIM_DELETE: {
      const BOOL held = holds_icon ? TRUE : FALSE;
      holds_icon = false;
      return held;
    }
    default:
      return holds_icon ? TRUE : FALSE;
  }
}

}  // namespace brisko::shell::win32::testing
