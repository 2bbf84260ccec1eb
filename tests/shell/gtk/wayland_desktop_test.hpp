#pragma once

// What the tests of the program on a Wayland desktop share: the compositor's socket (from
// BRISKO_WAYLAND_SOCKET, which the desktop's session script sets), a home of its own, a `bw` that
// answers nothing it was not told, the program started as the desktop starts it, and no GTK
// complaint in its standard error.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "desktop_app.hpp"
#include "fake_bw/fake_bw.hpp"

namespace brisko::testing {

class WaylandDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // (Re)starts the program (`program`, or the test build of Brisko) on the compositor, with the
  // terms accepted, and waits for the overlay.
  void start(std::optional<std::filesystem::path> program = std::nullopt);
  // The program's report of the hotkey event in `state` ("pressed" or "released").
  std::optional<Json> wait_hotkey(const std::string& state);
  // The overlay reports that it has the keyboard focus.
  bool wait_overlay_focused();
  // The person records `shortcut` on the settings page and commits it; the page's answer.
  Json record_hotkey(const std::string& shortcut);

  std::filesystem::path socket_;
  std::filesystem::path home_;
  std::optional<FakeBw> fake_;
  std::optional<DesktopApp> app_;
};

}  // namespace brisko::testing
