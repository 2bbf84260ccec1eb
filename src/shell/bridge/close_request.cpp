/*
 * Decides whether a close request keeps the window. The listener may refuse the close. Otherwise a
 * page subscribed to "window:close-requested" is sent that event and the window stays.
 */
#include "shell/bridge/close_request.hpp"

#include "shell/bridge/page_bridge.hpp"

namespace brisko::shell::bridge {

bool keeps_window_on_close(const platform::WindowEventListener& listener, PageBridge* bridge,
                           const std::string& label) {
  bool refuse = false;
  if (listener) listener(label, platform::WindowEventKind::kCloseRequested, refuse);
  if (refuse) return true;
  if (bridge != nullptr && bridge->listens(label, "window:close-requested")) {
    bridge->emit(label, "window:close-requested", "null");
    return true;
  }
  return false;
}

}  // namespace brisko::shell::bridge
