#pragma once

// The Win32 shell's primitives for the page bridge: scripts run through the web views, the
// windows' own operations, the clipboard, launch at login and the URL opener. Main thread only
// but for post_message. Internal to the backend's sources.

#include <string>

#include "shell/bridge/page_host.hpp"
#include "shell/win32/win32_shell.hpp"

namespace brisko::shell::win32 {

class Win32Shell::BridgeHost final : public bridge::PageHost {
 public:
  explicit BridgeHost(Win32Shell& shell) : shell_(shell) {}

  void evaluate_script(const std::string& label, const SecretString& script,
                       bridge::ScriptKind kind) override;
  [[nodiscard]] bool shows_app_page(const std::string& label) override;
  void post_message(std::function<void()> work) override;

  void show_window(const std::string& label) override;
  void hide_window(const std::string& label) override;
  void focus_window(const std::string& label) override;
  [[nodiscard]] bool window_visible(const std::string& label) override;
  [[nodiscard]] bool window_focused(const std::string& label) override;
  [[nodiscard]] int scale_factor(const std::string& label) override;
  [[nodiscard]] bridge::PixelSize inner_size(const std::string& label) override;
  void set_inner_size(const std::string& label, int width, int height) override;
  Status<std::string> start_dragging(const std::string& label) override;
  void toggle_maximize(const std::string& label) override;
  void close_window(const std::string& label) override;
  void destroy_window(const std::string& label) override;

  Status<std::string> write_clipboard(SecretString text) override;
  Result<bool, std::string> change_autostart(bridge::AutostartChange change) override;
  Status<std::string> open_url(const std::string& url) override;

 private:
  // The bridge asks only about windows whose pages talk to it: they exist.
  Window& window(const std::string& label);

  Win32Shell& shell_;
};

}  // namespace brisko::shell::win32
