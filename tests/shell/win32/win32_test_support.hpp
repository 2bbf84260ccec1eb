#pragma once

// What the Win32 shell's tests share: web views that only record what the shell asks of them, a
// stand-in for the taskbar's notification area, and a message pump with a time limit.

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "shell/win32/webview2/web_views.hpp"

namespace brisko::shell::win32::testing {

// Pumps the calling thread's messages until `done` holds; false after `limit`.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(5));

class RecordingWebViews final : public WebViews {
 public:
  explicit RecordingWebViews(HRESULT environment = S_OK) : environment_(environment) {}

  void create_environment(const std::wstring& user_data_folder,
                          std::function<void(HRESULT)> done) override {
    user_data = user_data_folder;
    done(environment_);
  }
  void attach(const std::string& label, HWND /*parent*/, const std::string& page,
              bool /*transparent*/) override {
    calls.push_back("attach " + label + " " + page);
  }
  void detach(const std::string& label) override { calls.push_back("detach " + label); }
  void fit_to_parent(const std::string& /*label*/) override {}
  void set_visible(const std::string& label, bool visible) override {
    calls.push_back((visible ? "visible " : "hidden ") + label);
  }
  void parent_moved(const std::string& label) override { calls.push_back("moved " + label); }
  void move_focus(const std::string& label) override { calls.push_back("focus " + label); }
  void evaluate_script(const std::string& label, const SecretString& /*script*/,
                       bridge::ScriptKind /*kind*/) override {
    calls.push_back("script " + label);
  }
  [[nodiscard]] bool shows_app_page(const std::string& /*label*/) override { return true; }

  std::wstring user_data;
  std::vector<std::string> calls;

 private:
  HRESULT environment_;
};

// Wine's desktop without a display has no notification area: this window takes its place under
// its class name, which Shell_NotifyIconW looks for, and records each request's NIM_* code. Like
// a taskbar busy at login, it may refuse the first adds; it changes only an icon it holds.
class NotificationAreaStandIn {
 public:
  explicit NotificationAreaStandIn(int refused_adds = 0);
  NotificationAreaStandIn(const NotificationAreaStandIn&) = delete;
  NotificationAreaStandIn& operator=(const NotificationAreaStandIn&) = delete;
  ~NotificationAreaStandIn();

  [[nodiscard]] HWND window() const { return window_; }
  std::vector<DWORD> requests;  // NIM_ADD, NIM_MODIFY, NIM_DELETE, NIM_SETVERSION, ...
  int refused_adds;
  bool holds_icon = false;
  // Of the last add taken: its NIF_* flags and tooltip.
  UINT flags = 0;
  std::wstring tooltip;

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  BOOL answer(DWORD request, const void* data, DWORD size);
  HWND window_ = nullptr;
};

}  // namespace brisko::shell::win32::testing
