// Memory over a long session of the desktop program (run by scripts/soak-desktop.sh on a desktop
// with a window manager): the settings window opened and closed (Alt+F4, the window manager's
// close) many times, then the overlay toggled by the hotkey many times. Prints the program's
// own resident set and the proportional set of the program with its web processes after a
// warm-up (the floor) and after each phase, with the growth over the floor.
//   gtk_desktop_soak [SETTINGS_CYCLES] [TOGGLES]

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "desktop_app.hpp"

namespace fs = std::filesystem;
using brisko::testing::descendants;
using brisko::testing::DesktopApp;
using brisko::testing::Json;
using brisko::testing::kStartDeadline;
using brisko::testing::rollup_kb;
using brisko::testing::run_capture;
using namespace std::chrono_literals;

namespace {

struct Memory {
  double program_rss_mb = 0;
  double all_pss_mb = 0;
};

Memory measure(DesktopApp& app) {
  // Let the web processes that went with closed windows exit, and the heap settle.
  std::this_thread::sleep_for(3s);
  Memory m;
  m.program_rss_mb = static_cast<double>(rollup_kb(app.pid(), "Rss")) / 1024.0;
  long pss = 0;
  for (int pid : descendants(app.pid())) pss += rollup_kb(pid, "Pss");
  m.all_pss_mb = static_cast<double>(pss) / 1024.0;
  return m;
}

void report(const char* phase, const Memory& m, const Memory& floor) {
  std::printf(
      "%-34s program RSS %7.1f MB (floor %7.1f, %+6.1f)   all PSS %7.1f MB (floor %7.1f, %+6.1f)\n",
      phase, m.program_rss_mb, floor.program_rss_mb, m.program_rss_mb - floor.program_rss_mb,
      m.all_pss_mb, floor.all_pss_mb, m.all_pss_mb - floor.all_pss_mb);
  std::fflush(stdout);
}

bool settings_cycle(DesktopApp& app) {
  if (app.eval("main", "return await window.__BRISKO__.invoke('open_settings');")["ok"] != true) {
    return false;
  }
  if (!app.wait_event("page-loaded", "settings", kStartDeadline)) return false;
  if (!app.wait_state("settings", true, true)) return false;
  // Closed as a person closes it: the window manager's close key on the focused window.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Two commands: a key chained after the search would be sent to the window itself, past
    // the window manager's grab.
    (void)run_capture("xdotool search --name '^Settings$' windowactivate --sync");
    (void)run_capture("xdotool key alt+F4");
    if (app.wait_state("settings", false, false, 10s)) return true;
  }
  return false;
}

bool toggle(DesktopApp& app, bool visible) {
  (void)run_capture("xdotool key alt+shift+p");
  return app.wait_state("main", true, visible);
}

void drain(DesktopApp& app) {
  while (app.wait_for([](const Json&) { return true; }, 1ms)) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const int toggles = argc > 2 ? std::max(2, std::atoi(argv[2])) : 500;
  const fs::path home = fs::temp_directory_path() / ("brisko-soak-" + std::to_string(::getpid()));
  fs::remove_all(home);
  int code = 0;
  {
    DesktopApp app(home);
    DesktopApp::Options options;
    options.preferences = brisko::testing::kTermsAcceptedPreferences;
    app.start(options);
    if (!app.wait_event("ready", "", kStartDeadline) ||
        !app.wait_event("page-loaded", "main", kStartDeadline)) {
      std::fprintf(stderr, "the program did not start\n");
      return 1;
    }
    app.wait_state("main", true, true);
    // Warm-up: the first window builds and shows fill caches that stay.
    for (int i = 0; i < 5; ++i) {
      if (!settings_cycle(app)) return 1;
    }
    for (int i = 0; i < 10; ++i) {
      if (!toggle(app, i % 2 == 1)) return 1;
    }
    drain(app);
    const Memory floor = measure(app);
    report("after the warm-up", floor, floor);

    for (int i = 0; i < cycles; ++i) {
      if (!settings_cycle(app)) {
        std::fprintf(stderr, "settings cycle %d failed\n", i + 1);
        code = 1;
        break;
      }
      drain(app);
    }
    char phase[64];
    std::snprintf(phase, sizeof phase, "after %d settings open/close", cycles);
    report(phase, measure(app), floor);

    for (int i = 0; i < toggles; ++i) {
      if (!toggle(app, i % 2 == 1)) {
        std::fprintf(stderr, "toggle %d failed\n", i + 1);
        code = 1;
        break;
      }
      drain(app);
    }
    std::snprintf(phase, sizeof phase, "after %d overlay toggles", toggles);
    report(phase, measure(app), floor);
    app.stop();
  }
  fs::remove_all(home);
  return code;
}
