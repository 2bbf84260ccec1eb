#pragma once

// The in-memory shell's primitives for the page bridge: the scripts a page would run are
// recorded, the window operations change the window records, the desktop's services keep what
// they were given. Internal to the backend's sources.

#include <string>

#include "shell/bridge/page_host.hpp"
#include "shell/headless/headless_shell.hpp"

namespace brisko::shell::headless {

class HeadlessShell::BridgeHost final : public bridge::PageHost {
 public:
  explicit BridgeHost(HeadlessShell& shell) : shell_(shell) {}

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
  // Acts on the window's record under the shell's lock, when there is one.
  template <typename Action>
  void with_record(const std::string& label, Action action);

  HeadlessShell& shell_;
};

}  // namespace brisko::shell::headless
