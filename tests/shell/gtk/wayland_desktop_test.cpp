#include "wayland_desktop_test.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace brisko::testing {

namespace fs = std::filesystem;

void WaylandDesktopTest::SetUp() {
  const char* socket = std::getenv("BRISKO_WAYLAND_SOCKET");
  ASSERT_NE(socket, nullptr) << "run under a desktop's session script";
  socket_ = socket;
  home_ = fs::temp_directory_path() / ("bw-" + std::to_string(::getpid()));
  fs::remove_all(home_);
  fs::create_directories(home_);
  fake_.emplace();
  fake_->otherwise(FakeBwResponse{"", "not scripted", 1});
}

void WaylandDesktopTest::TearDown() {
  app_.reset();
  // GTK's own complaints about the calls it was given.
  std::ifstream errors(home_ / "stderr.txt");
  for (std::string line; std::getline(errors, line);) {
    EXPECT_EQ(line.find("-CRITICAL"), std::string::npos) << line;
  }
  fake_.reset();
  fs::remove_all(home_);
}

void WaylandDesktopTest::start(std::optional<fs::path> program) {
  app_.reset();
  app_.emplace(home_);
  DesktopApp::Options options;
  if (program) options.program = program->string();
  options.preferences = kTermsAcceptedPreferences;
  // A Wayland session as the desktop gives it: the compositor's socket in the runtime folder
  // every program of the session shares, and no X display at all. GTK_USE_PORTAL as Plasma
  // sets it for GTK programs: GTK then asks the portal for its settings at start.
  options.env = {{"GDK_BACKEND", "wayland"},
                 {"XDG_RUNTIME_DIR", socket_.parent_path().string()},
                 {"WAYLAND_DISPLAY", socket_.filename().string()},
                 {"DISPLAY", ""},
                 {"GTK_USE_PORTAL", "1"}};
  options.stderr_file = home_ / "stderr.txt";
  app_->start(options);
  ASSERT_TRUE(app_->wait_event("ready", "", kStartDeadline)) << app_->activity();
  ASSERT_TRUE(app_->wait_event("page-loaded", "main", kStartDeadline)) << app_->activity();
  ASSERT_TRUE(app_->wait_state("main", true, true));
}

std::optional<Json> WaylandDesktopTest::wait_hotkey(const std::string& state) {
  return app_->wait_for([&](const Json& l) {
    return l.value("event", "") == "hotkey" && l.value("state", "") == state;
  });
}

bool WaylandDesktopTest::wait_overlay_focused() {
  // GTK's focus-in, from wl_keyboard.enter: the compositor gave the overlay the keyboard.
  return app_
      ->wait_for([](const Json& l) {
        return l.value("event", "") == "focus" && l.value("label", "") == "main" &&
               l.value("focused", false);
      })
      .has_value();
}

Json WaylandDesktopTest::record_hotkey(const std::string& shortcut) {
  return app_->eval("main",
                    "const b = window.__BRISKO__;"
                    "await b.invoke('settings_hotkey_workflow',"
                    "  {action: {kind: 'startRecording', sessionId: 'r1'}});"
                    "return await b.invoke('settings_hotkey_workflow',"
                    "  {action: {kind: 'commitRecording', sessionId: 'r1', shortcut: '" +
                        shortcut + "'}});");
}

}  // namespace brisko::testing
