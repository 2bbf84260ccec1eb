/*
 * Implements the fatal exit, and the hotkey handler, which passes each event to
 * handle_hotkey_event together with this App.
 */
#include "app/application/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/windows/windows.hpp"

namespace brisko::app {

void fatal(std::string_view message, int exit_code) {
  std::fprintf(stderr, "brisko: %.*s\n", static_cast<int>(message.size()), message.data());
  // _Exit runs no destructors or exit handlers, so stderr is flushed first.
  std::fflush(stderr);
  std::_Exit(exit_code);
}

void App::missing_state(std::string_view key) {
  fatal("state not registered: " + std::string(key));
}

platform::HotkeyHandler App::hotkey_handler() {
  return [this](const std::string& hotkey, platform::HotkeyEventState event) {
    handle_hotkey_event(*this, hotkey, event);
  };
}

}  // namespace brisko::app
