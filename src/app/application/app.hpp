#pragma once

// The application object: the state containers, the desktop's services and what start-up took
// from the application context. Everything the core does after start-up reaches the program's
// state through it. It lives from `run` until the event loop has ended and every task finished.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/application/state_registry.hpp"
#include "platform/shell.hpp"

namespace brisko::app {

class App {
 public:
  explicit App(platform::Shell& shell) : shell_(shell) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  [[nodiscard]] platform::Shell& shell() const { return shell_; }
  [[nodiscard]] const platform::Clock& clock() const { return shell_.clock(); }
  StateRegistry& states() { return states_; }

  // A state container the core's own paths rely on; they run only after set-up registered every
  // container, so a missing one is a broken program and ends it.
  template <typename T>
  T& state() {
    T* found = states_.find<T>();
    if (found == nullptr) {
      missing_state(state_key<T>);
    }
    return *found;
  }

  // The handler every hotkey registration is given: a press toggles the overlay.
  [[nodiscard]] platform::HotkeyHandler hotkey_handler();

  // The tray image as embedded in the program, kept from the application context.
  void set_tray_icon_png(std::span<const std::uint8_t> png) { tray_icon_png_ = png; }
  [[nodiscard]] std::span<const std::uint8_t> tray_icon_png() const { return tray_icon_png_; }

 private:
  [[noreturn]] static void missing_state(std::string_view key);

  platform::Shell& shell_;
  StateRegistry states_;
  std::span<const std::uint8_t> tray_icon_png_;
};

// Ends the process at once with `message` on standard error: for a state of the program that no
// later step could repair.
[[noreturn]] void fatal(std::string_view message, int exit_code = 1);

}  // namespace brisko::app
