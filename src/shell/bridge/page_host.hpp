#pragma once

// What the page bridge needs of a shell: a few primitives, each on the main thread unless it says
// otherwise. The desktop backend implements them over its web views and windows, the in-memory
// one over its records.

#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/secret_string.hpp"

namespace brisko::shell::bridge {

struct PixelSize {
  int width = 0;
  int height = 0;
};

enum class ScriptKind {
  kReply,  // settles a call; may carry a copied secret
  kEvent,  // an event for the page's listeners
};

enum class AutostartChange { kEnable, kDisable, kQuery };

class PageHost {
 public:
  virtual ~PageHost() = default;

  // Runs a script in the page of the window, top frame, without waiting for it.
  virtual void evaluate_script(const std::string& label, const SecretString& script,
                               ScriptKind kind) = 0;
  // Whether the window shows one of the program's own pages now (not a page it navigated to).
  [[nodiscard]] virtual bool shows_app_page(const std::string& label) = 0;
  // Runs `work` on the main thread later; callable from any thread.
  virtual void post_message(std::function<void()> work) = 0;

  // The calling page's own window.
  virtual void show_window(const std::string& label) = 0;
  virtual void hide_window(const std::string& label) = 0;
  virtual void focus_window(const std::string& label) = 0;
  [[nodiscard]] virtual bool window_visible(const std::string& label) = 0;
  [[nodiscard]] virtual bool window_focused(const std::string& label) = 0;
  [[nodiscard]] virtual int scale_factor(const std::string& label) = 0;
  [[nodiscard]] virtual PixelSize inner_size(const std::string& label) = 0;  // physical pixels
  virtual void set_inner_size(const std::string& label, int width, int height) = 0;  // logical
  virtual Status<std::string> start_dragging(const std::string& label) = 0;
  virtual void toggle_maximize(const std::string& label) = 0;
  // As if the user closed the window: the close hooks decide.
  virtual void close_window(const std::string& label) = 0;
  // Once the call that asks for it has returned.
  virtual void destroy_window(const std::string& label) = 0;

  // The desktop's services.
  virtual Status<std::string> write_clipboard(SecretString text) = 0;
  // Whether launch at login is on after the change.
  virtual Result<bool, std::string> change_autostart(AutostartChange change) = 0;
  virtual Status<std::string> open_url(const std::string& url) = 0;
};

}  // namespace brisko::shell::bridge
