#pragma once

// Drives one run of the desktop program (brisko_e2e_app) on the test's display: private HOME and
// XDG folders, the control channel of the program's standard streams, and the desktop tools
// (xdotool, xprop, gdbus) that look at it from outside.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brisko::testing {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// preferences.json of a user who has accepted the current terms and changed nothing else.
constexpr const char* kTermsAcceptedPreferences =
    "{\"terms\": {\"version\": \"2026-02-16\", \"accepted_at\": \"1771200000\"},"
    " \"session_ttl_min\": null, \"hotkey\": null}";

// How long a start of the program may take, up to its first page loaded (and as long for every
// later page load, each of which may start a web process): a sanitizer build uses about 3 s of
// processor time up to its first page, most of it the dynamic loader and the sanitizers' own
// start, and on a 2-core machine running eight tests at once, several of them a desktop with
// WebKit, it gets a tenth of a core or less (measured: 28 s to "ready" beside 16 busy loops).
constexpr std::chrono::seconds kStartDeadline{180};

// Runs a shell command line; its standard output, or none when it failed.
std::optional<std::string> run_capture(const std::string& command);

// `pid` and every process below it, from /proc.
std::vector<int> descendants(int pid);
// Kilobytes of one line ("Rss", "Pss", "Pss_Anon", ...) of the process's smaps_rollup; 0 when
// it cannot be read.
long rollup_kb(int pid, const std::string& key);

// What the clipboard's owner lacks of what a copy from Brisko offers, one line each, empty when it
// lacks nothing: the text targets as GTK offers them, and the target "x-kde-passwordManagerHint"
// with the bytes "secret", which keeps clipboard managers from storing the copy.
std::string missing_copy_targets();

class DesktopApp {
 public:
  struct Options {
    // preferences.json written before the start; none: no file at all.
    std::optional<std::string> preferences;
    std::map<std::string, std::string> env;
    // The program to start; none: the test build of Brisko.
    std::optional<std::string> program;
    // Where the program's standard error goes; none: the test's own.
    std::optional<std::filesystem::path> stderr_file;
    // The program's working folder; none: the test's own.
    std::optional<std::filesystem::path> working_dir;
  };

  explicit DesktopApp(const std::filesystem::path& home);
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;
  ~DesktopApp();

  void start(const Options& options);
  // Waits for an output line that `match` accepts, among those not taken yet; takes it. The
  // deadlines are a loaded 2-core machine's (a sanitizer build, WebKit starting its processes).
  std::optional<Json> wait_for(const std::function<bool(const Json&)>& match,
                               std::chrono::milliseconds timeout = 60s);
  std::optional<Json> wait_event(const std::string& event, const std::string& label = {},
                                 std::chrono::milliseconds timeout = 60s);
  // Runs an async function body in the page of `label`; the JSON it returns, or the error.
  Json eval(const std::string& label, const std::string& body);
  struct WindowState {
    bool exists = false;
    bool visible = false;
  };
  WindowState state(const std::string& label);
  // Ends the web process of the window's page, as a crash would.
  void crash_page(const std::string& label);
  // Waits until the window reaches the state; false on time-out.
  bool wait_state(const std::string& label, bool exists, bool visible,
                  std::chrono::milliseconds timeout = 60s);

  // The exit code once the program has ended by itself within `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 60s);
  void stop();

  // For a failure message: how long the program has run and how much processor time it and its
  // web processes have used; little of it means a machine too busy to run it, not a hang.
  [[nodiscard]] std::string activity() const;

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] const std::filesystem::path& home() const { return home_; }
  [[nodiscard]] std::filesystem::path config_dir() const { return home_ / "config"; }
  [[nodiscard]] std::filesystem::path data_dir() const { return home_ / "data"; }
  // The program's session-bus name.
  std::optional<std::string> bus_name();

 private:
  void read_output(int fd);

  std::filesystem::path home_;
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point started_;
  int to_app_ = -1;
  std::optional<int> exit_code_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Json> lines_;
  bool closed_ = false;
  long long next_id_ = 1;
};

}  // namespace brisko::testing
