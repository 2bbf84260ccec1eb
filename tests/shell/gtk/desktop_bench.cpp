// Measures the desktop program on the test display (run by scripts/bench-desktop.sh), each
// figure beside its floor: a bare GTK 3 + WebKitGTK 4.1 program (gtk_bare_web_view) started in
// the same run, on the same display and bus, one start after the other:
//   start-up: from the spawn to the overlay page loaded and its first command answered (the bare
//             program: its page loaded and its one message answered);
//   hotkey: from the hotkey press reaching the program to the overlay shown with the focus, and
//           from before `xdotool key` runs to the same point;
//   memory: resident and proportional set size of the program with its web processes, idle with
//           the overlay only (the bare program idle with its page), and per process. Both are
//           read in the same moment, with both programs up and idle: a library page that both
//           map is shared out between them, and whatever else runs on the machine shares the
//           same pages with both at once, so it moves both figures alike.
// Prints one line per figure: name, median, min, max; then the ratios to the floor.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "desktop_app.hpp"

namespace fs = std::filesystem;
using brisko::testing::descendants;
using brisko::testing::DesktopApp;
using brisko::testing::Json;
using brisko::testing::rollup_kb;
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

std::string process_name(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

struct Memory {
  double rss_mb = 0;
  double pss_mb = 0;
  std::string per_process;  // one line per process: name, PSS and its anonymous, file, shmem parts
};

Memory memory_of(int root) {
  Memory memory;
  long rss = 0;
  long pss = 0;
  std::ostringstream lines;
  for (int pid : descendants(root)) {
    const long process_pss = rollup_kb(pid, "Pss");
    rss += rollup_kb(pid, "Rss");
    pss += process_pss;
    char line[160];
    std::snprintf(line, sizeof line,
                  "    %-22s PSS %7.1f MB  (anon %6.1f  file %6.1f  shmem %5.1f)\n",
                  process_name(pid).c_str(), static_cast<double>(process_pss) / 1024.0,
                  static_cast<double>(rollup_kb(pid, "Pss_Anon")) / 1024.0,
                  static_cast<double>(rollup_kb(pid, "Pss_File")) / 1024.0,
                  static_cast<double>(rollup_kb(pid, "Pss_Shmem")) / 1024.0);
    lines << line;
  }
  memory.rss_mb = static_cast<double>(rss) / 1024.0;
  memory.pss_mb = static_cast<double>(pss) / 1024.0;
  memory.per_process = lines.str();
  return memory;
}

// Spawn to the later of "page loaded" and "first command answered" of the window `main`.
std::optional<double> start_to_first_reply(DesktopApp& app, double spawned) {
  const auto loaded = app.wait_event("page-loaded", "main");
  const auto answered = app.wait_for([](const Json& l) {
    return l.value("event", "") == "answered" && l.value("label", "") == "main";
  });
  if (!loaded || !answered) return std::nullopt;
  return std::max((*loaded)["t"].get<double>(), (*answered)["t"].get<double>()) - spawned;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

double fastest(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

void report_ratio(const std::string& name, const std::vector<double>& program,
                  const std::vector<double>& floor) {
  if (program.empty() || floor.empty()) return;
  std::printf("%-44s median %6.2fx   fastest %6.2fx\n", name.c_str(),
              median(program) / median(floor), fastest(program) / fastest(floor));
}

// The figures taken of each program.
struct Figures {
  std::vector<double> startup;
  std::vector<double> rss_mb;
  std::vector<double> pss_mb;
  std::string per_process;  // of the last run

  void add_memory(int pid) {
    const Memory memory = memory_of(pid);
    rss_mb.push_back(memory.rss_mb);
    pss_mb.push_back(memory.pss_mb);
    per_process = memory.per_process;
  }
};

// The bare program of one run, started and its reply waited for; it stays up, idle, until the
// run reads the memory of both programs.
std::unique_ptr<DesktopApp> start_bare(const fs::path& home, Figures& bare) {
  fs::remove_all(home);
  auto app = std::make_unique<DesktopApp>(home);
  DesktopApp::Options options;
  options.program = BRISKO_BARE_WEB_VIEW;
  const double spawned = now_ms();
  app->start(options);
  if (const auto took = start_to_first_reply(*app, spawned)) bare.startup.push_back(*took);
  return app;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path base = fs::temp_directory_path() / ("brisko-bench-" + std::to_string(::getpid()));
  Figures brisko;
  Figures bare;
  std::vector<double> set_up;
  std::vector<double> hotkey_inside;
  std::vector<double> hotkey_outside;

  // The first program on a fresh session bus starts its accessibility bus; neither measured
  // program pays for that.
  {
    Figures unused;
    start_bare(base / "warm-up", unused)->stop();
  }
  for (int run = 0; run < runs; ++run) {
    // The floor first on even runs and second on odd ones, so neither always starts on a
    // display and bus the other has just warmed up, or beside the other one idle.
    const fs::path bare_home = base / ("bare-" + std::to_string(run));
    std::unique_ptr<DesktopApp> bare_app;
    if (run % 2 == 0) bare_app = start_bare(bare_home, bare);
    const fs::path home = base / std::to_string(run);
    fs::remove_all(home);
    DesktopApp app(home);
    DesktopApp::Options options;
    options.preferences = kAcceptedPreferences;
    const double spawned = now_ms();
    app.start(options);
    if (const auto ready = app.wait_event("ready")) {
      set_up.push_back((*ready)["t"].get<double>() - spawned);
    }
    if (const auto took = start_to_first_reply(app, spawned)) brisko.startup.push_back(*took);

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

    if (run % 2 == 1) bare_app = start_bare(bare_home, bare);
    // Both idle, Brisko with the overlay only, then read in the same moment.
    std::this_thread::sleep_for(3s);
    brisko.add_memory(app.pid());
    bare.add_memory(bare_app->pid());
    app.stop();
    bare_app->stop();
    fs::remove_all(home);
    fs::remove_all(bare_home);
  }
  fs::remove_all(base);

  report("start -> set-up done (windows built)", set_up, "ms");
  report("start -> overlay loaded + first reply", brisko.startup, "ms");
  report("  floor: bare start -> page loaded + reply", bare.startup, "ms");
  report("hotkey press received -> overlay focused", hotkey_inside, "ms");
  report("xdotool key started -> overlay focused", hotkey_outside, "ms");
  report("RSS, program + web processes (idle)", brisko.rss_mb, "MB");
  report("  floor: RSS, bare program (idle)", bare.rss_mb, "MB");
  report("PSS, program + web processes (idle)", brisko.pss_mb, "MB");
  report("  floor: PSS, bare program (idle)", bare.pss_mb, "MB");
  report_ratio("start-up / floor", brisko.startup, bare.startup);
  report_ratio("idle PSS / floor", brisko.pss_mb, bare.pss_mb);
  std::printf("PSS per process, last run, Brisko:\n%sPSS per process, last run, bare program:\n%s",
              brisko.per_process.c_str(), bare.per_process.c_str());
  return brisko.startup.empty() || bare.startup.empty() ? 1 : 0;
}
