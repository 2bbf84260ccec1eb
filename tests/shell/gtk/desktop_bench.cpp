// Measures the desktop program on the test display (run by scripts/bench-desktop.sh):
//   start-up: from the spawn to the overlay page loaded and its first command answered;
//   hotkey: from the hotkey press reaching the program to the overlay shown with the focus, and
//           from before `xdotool key` runs to the same point;
//   memory: resident and proportional set size of the program with its web processes, idle with
//           the overlay only.
// Prints one line per figure: name, median, min, max.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "desktop_app.hpp"

namespace fs = std::filesystem;
using brisko::testing::DesktopApp;
using brisko::testing::Json;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAcceptedPreferences =
    R"({"terms": {"version": "2026-02-16", "accepted_at": "1771200000"}, "session_ttl_min": null, "hotkey": null})";

double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void report(const std::string& name, std::vector<double> values, const std::string& unit) {
  if (values.empty()) {
    std::cout << name << ": no measurement\n";
    return;
  }
  std::sort(values.begin(), values.end());
  std::printf("%-44s median %8.1f %s   min %8.1f   max %8.1f   (n=%zu)\n", name.c_str(),
              values[values.size() / 2], unit.c_str(), values.front(), values.back(),
              values.size());
}

std::vector<int> descendants(int pid) {
  std::vector<int> out{pid};
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::ifstream children("/proc/" + std::to_string(out[i]) + "/task/" + std::to_string(out[i]) +
                           "/children");
    int child = 0;
    while (children >> child) out.push_back(child);
  }
  return out;
}

// Kilobytes of the "Rss:" or "Pss:" line of smaps_rollup.
long rollup_kb(int pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) {
      std::istringstream fields(line.substr(key.size() + 1));
      long kb = 0;
      fields >> kb;
      return kb;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path base = fs::temp_directory_path() / ("brisko-bench-" + std::to_string(::getpid()));
  std::vector<double> startup;
  std::vector<double> set_up;
  std::vector<double> hotkey_inside;
  std::vector<double> hotkey_outside;
  std::vector<double> rss_mb;
  std::vector<double> pss_mb;

  for (int run = 0; run < runs; ++run) {
    const fs::path home = base / std::to_string(run);
    fs::remove_all(home);
    DesktopApp app(home);
    DesktopApp::Options options;
    options.preferences = kAcceptedPreferences;
    const double spawned = now_ms();
    app.start(options);
    const auto ready = app.wait_event("ready");
    const auto loaded = app.wait_event("page-loaded", "main");
    if (ready) set_up.push_back((*ready)["t"].get<double>() - spawned);
    const auto answered = app.wait_for([](const Json& l) {
      return l.value("event", "") == "answered" && l.value("label", "") == "main";
    });
    if (loaded && answered) {
      startup.push_back(std::max((*loaded)["t"].get<double>(), (*answered)["t"].get<double>()) -
                        spawned);
    }

    // Hide the overlay, then show it with the hotkey a few times.
    for (int press = 0; press < 4; ++press) {
      (void)brisko::testing::run_capture("xdotool key alt+shift+p");  // hide
      if (!app.wait_state("main", true, false)) break;
      std::this_thread::sleep_for(150ms);
      while (app.wait_for([](const Json&) { return true; }, 20ms)) {
      }
      const double before = now_ms();
      (void)brisko::testing::run_capture("xdotool key alt+shift+p");  // show
      const auto pressed = app.wait_for([](const Json& l) {
        return l.value("event", "") == "hotkey" && l.value("state", "") == "pressed";
      });
      const auto focused = app.wait_for([](const Json& l) {
        return l.value("event", "") == "focus" && l.value("label", "") == "main" &&
               l.value("focused", false);
      });
      if (pressed && focused) {
        hotkey_inside.push_back((*focused)["t"].get<double>() - (*pressed)["t"].get<double>());
        hotkey_outside.push_back((*focused)["t"].get<double>() - before);
      }
      // Drop the lines of this round (releases, focus changes).
      while (app.wait_for([](const Json&) { return true; }, 50ms)) {
      }
    }

    // Idle with the overlay only.
    std::this_thread::sleep_for(3s);
    long rss = 0;
    long pss = 0;
    for (int pid : descendants(app.pid())) {
      rss += rollup_kb(pid, "Rss");
      pss += rollup_kb(pid, "Pss");
    }
    rss_mb.push_back(static_cast<double>(rss) / 1024.0);
    pss_mb.push_back(static_cast<double>(pss) / 1024.0);
    app.stop();
    fs::remove_all(home);
  }
  fs::remove_all(base);

  report("start -> set-up done (windows built)", set_up, "ms");
  report("start -> overlay loaded + first reply", startup, "ms");
  report("hotkey press received -> overlay focused", hotkey_inside, "ms");
  report("xdotool key started -> overlay focused", hotkey_outside, "ms");
  report("RSS, program + web processes (idle)", rss_mb, "MB");
  report("PSS, program + web processes (idle)", pss_mb, "MB");
  return startup.empty() ? 1 : 0;
}
