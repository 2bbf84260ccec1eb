/*
 * Starts the program under test with a private HOME and XDG folders, talks to it over its standard
 * streams, and inspects it through /proc, xclip and gdbus. start() joins one pipe to the child's
 * standard input, which carries JSON requests, and another from its standard output, which a
 * reader thread splits into lines, parses and queues under mutex_. wait_for takes matching lines
 * off that queue. eval, state and crash_page each send a request with a fresh id and wait for the
 * line echoing it. stop, also run by the destructor, closes the request pipe, ends the process and
 * joins the reader.
 */
#include "desktop_app.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace brisko::testing {

namespace fs = std::filesystem;

// Breadth-first: out grows while it is walked, so the loop uses an index. For example, 100 with
// children 101 and 102, and 101 with child 103, gives [100, 101, 102, 103]. An unreadable children
// file adds nothing.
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

long rollup_kb(int pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    // Matching "Pss:" at the start of the line keeps the key Pss from taking the Pss_Anon line.
    // The first match wins, and 0 comes back when none matches.
    if (line.rfind(key + ":", 0) == 0) {
      std::istringstream fields(line.substr(key.size() + 1));
      long kb = 0;
      fields >> kb;
      return kb;
    }
  }
  return 0;
}

namespace {

// User and system time of one process, in seconds; 0 when it is gone.
double processor_seconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The fields after the command name, which may itself hold spaces and parentheses.
  const auto name_end = stat.rfind(')');
  // A process that has gone leaves an empty line without ')', so the result is 0.
  if (name_end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  long long ticks = 0;
  // utime and stime are the 14th and 15th fields, the 12th and 13th after the name.
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i >= 12) ticks += std::stoll(field);
  }
  // Clock ticks become seconds; for example, 250 ticks at 100 ticks per second is 2.5 s.
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

std::optional<std::string> run_capture(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  // popen runs the line through the shell, and any nonzero status discards the output, even output
  // the command did print.
  if (status != 0) return std::nullopt;
  return out;
}

std::string missing_copy_targets() {
  const std::string targets =
      "\n" + run_capture("xclip -o -selection clipboard -t TARGETS").value_or("");
  std::string missing;
  for (const char* target : {"UTF8_STRING", "STRING", "TEXT", "COMPOUND_TEXT", "text/plain",
                             "text/plain;charset=utf-8", "x-kde-passwordManagerHint"}) {
    if (targets.find("\n" + std::string(target) + "\n") == std::string::npos) {
      missing += std::string(target) + "\n";
    }
  }
  const auto hint = run_capture("xclip -o -selection clipboard -t x-kde-passwordManagerHint");
  // The hint must be exactly "secret", with no trailing newline.
  if (hint.value_or("") != "secret") missing += "x-kde-passwordManagerHint as \"secret\"\n";
  return missing;
}

DesktopApp::DesktopApp(const fs::path& home) : home_(home) {}

DesktopApp::~DesktopApp() { stop(); }

void DesktopApp::start(const Options& options) {
  for (const char* dir : {"config", "data", "cache", "runtime"}) {
    fs::create_directories(home_ / dir);
  }
  // The XDG base directory rules want the runtime folder to be accessible to its owner only.
  fs::permissions(home_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  if (options.preferences) {
    fs::create_directories(config_dir() / "app.brisko.desktop");
    std::ofstream(config_dir() / "app.brisko.desktop" / "preferences.json") << *options.preferences;
  }

  std::map<std::string, std::string> env;
  // The test's own environment comes first, the fixed settings override it, and options.env
  // overrides both.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  env["HOME"] = home_.string();
  env["XDG_CONFIG_HOME"] = config_dir().string();
  env["XDG_DATA_HOME"] = data_dir().string();
  env["XDG_CACHE_HOME"] = (home_ / "cache").string();
  env["XDG_RUNTIME_DIR"] = (home_ / "runtime").string();
  env["GDK_BACKEND"] = "x11";
  env["NO_AT_BRIDGE"] = "1";
  env["ASAN_OPTIONS"] = "detect_leaks=0";  // GTK's one-time allocations are not leaks
  for (const auto& [name, value] : options.env) env[name] = value;
  // envp points into these strings, so they must live until posix_spawn has returned.
  std::vector<std::string> entries;
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int in_pipe[2];
  int out_pipe[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 copies onto 0 and 1 are not
  // close-on-exec. On failure the program is never started and pid_ stays -1.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  if (options.stderr_file) {
    posix_spawn_file_actions_addopen(&actions, 2, options.stderr_file->c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  if (options.working_dir) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir->c_str());
  }
  // Without options.program, the path BRISKO_E2E_APP is used, and argv holds only that path.
  std::string program = options.program.value_or(BRISKO_E2E_APP);
  char* argv[] = {program.data(), nullptr};
  const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (spawned != 0) {
    pid_ = -1;
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    return;
  }
  started_ = std::chrono::steady_clock::now();
  to_app_ = in_pipe[1];
  reader_ = std::thread([this, fd = out_pipe[0]] { read_output(fd); });
}

void DesktopApp::read_output(int fd) {
  std::string pending;
  std::array<char, 4096> buffer{};
  for (;;) {
    // A read of 0 (end of file) or -1 ends the loop. A partial line waits in pending for its
    // newline.
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    pending.append(buffer.data(), static_cast<std::size_t>(n));
    std::size_t end = 0;
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      Json parsed = Json::parse(line, nullptr, false);
      // A line that is not JSON is dropped silently.
      if (parsed.is_discarded()) continue;
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(parsed));
      arrived_.notify_all();
    }
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  // closed_ lets a waiter give up at once instead of waiting for its deadline.
  closed_ = true;
  arrived_.notify_all();
}

std::optional<Json> DesktopApp::wait_for(const std::function<bool(const Json&)>& match,
                                         std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Scans the queue oldest first and takes only the first match, so other lines stay for later
    // waits. With [focus, hotkey] queued, waiting for hotkey leaves focus in the queue.
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
      if (match(*it)) {
        Json found = std::move(*it);
        lines_.erase(it);
        return found;
      }
    }
    if (closed_) return std::nullopt;
    // Any wake-up, spurious or not, leads to a rescan, and the deadline stays fixed across loops.
    if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

std::optional<Json> DesktopApp::wait_event(const std::string& event, const std::string& label,
                                           std::chrono::milliseconds timeout) {
  return wait_for(
      [&](const Json& line) {
        // An empty label accepts a line with any label.
        return line.value("event", "") == event &&
               (label.empty() || line.value("label", "") == label);
      },
      timeout);
}

Json DesktopApp::eval(const std::string& label, const std::string& body) {
  // Replies are matched by id, so a late reply to an earlier request cannot be taken for this one.
  const long long id = next_id_++;
  const std::string request = Json{{"eval", id}, {"label", label}, {"js", body}}.dump() + "\n";
  if (::write(to_app_, request.data(), request.size()) < 0) return Json{{"ok", false}};
  auto reply = wait_for([&](const Json& line) {
    return line.value("event", "") == "eval" && line.value("id", 0LL) == id;
  });
  if (!reply) return Json{{"ok", false}, {"value", "no answer"}};
  Json out = {{"ok", (*reply)["ok"]}};
  const std::string value = (*reply)["value"].get<std::string>();
  // On success, value holds JSON text and is parsed, so "{\"a\":1}" becomes {"a":1}. On failure it
  // stays the error string.
  out["value"] = (*reply)["ok"].get<bool>() ? Json::parse(value, nullptr, false) : Json(value);
  return out;
}

DesktopApp::WindowState DesktopApp::state(const std::string& label) {
  const long long id = next_id_++;
  const std::string request = Json{{"state", id}, {"label", label}}.dump() + "\n";
  if (::write(to_app_, request.data(), request.size()) < 0) return {};
  auto reply = wait_for([&](const Json& line) {
    return line.value("event", "") == "state" && line.value("id", 0LL) == id;
  });
  // No reply within the wait reads as a window that neither exists nor shows.
  if (!reply) return {};
  return {(*reply)["exists"].get<bool>(), (*reply)["visible"].get<bool>()};
}

void DesktopApp::crash_page(const std::string& label) {
  const long long id = next_id_++;
  const std::string request = Json{{"crash", id}, {"label", label}}.dump() + "\n";
  if (::write(to_app_, request.data(), request.size()) < 0) return;
  // Waits with the default 60 s and ignores whether the reply came.
  wait_for([&](const Json& line) {
    return line.value("event", "") == "crash" && line.value("id", 0LL) == id;
  });
}

bool DesktopApp::wait_state(const std::string& label, bool exists, bool visible,
                            std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Each state() call may itself wait for its reply, so the whole poll can outlast timeout.
  while (std::chrono::steady_clock::now() < deadline) {
    const WindowState now = state(label);
    if (now.exists == exists && now.visible == visible) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::optional<int> DesktopApp::wait_exit(std::chrono::milliseconds timeout) {
  // The cached code answers later calls after the child has been reaped, when waitpid could no
  // longer report it.
  if (exit_code_) return exit_code_;
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // A death by signal reads as 128 plus the signal, as shells report it; SIGKILL (9) gives
      // 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

void DesktopApp::stop() {
  // Closing the request pipe first gives the child end of file on its input before the signal.
  if (to_app_ >= 0) {
    ::close(to_app_);
    to_app_ = -1;
  }
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // A child still running 20 s after SIGTERM is killed and then reaped with a blocking wait.
    if (!wait_exit(20s)) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }
  // The reader thread captures this, so it must be joined before the object goes.
  if (reader_.joinable()) reader_.join();
}

std::string DesktopApp::activity() const {
  if (pid_ <= 0) return "the program is not running";
  const std::vector<int> processes = descendants(pid_);
  double others = 0;
  // Index 0 is the program itself, which is reported on its own.
  for (std::size_t i = 1; i < processes.size(); ++i) others += processor_seconds(processes[i]);
  char text[200];
  std::snprintf(text, sizeof text,
                "the program has run %.0f s and used %.1f s of processor time, the %zu processes "
                "it started %.1f s",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count(),
                processor_seconds(pid_), processes.size() - 1, others);
  return text;
}

std::optional<std::string> DesktopApp::bus_name() {
  // The name whose connection belongs to this process.
  const auto names = run_capture(
      "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
      "--method org.freedesktop.DBus.ListNames");
  if (!names) return std::nullopt;
  std::size_t at = 0;
  // gdbus prints the names as quoted strings, and unique connection names begin with ':'. So "':"
  // finds a quote that opens one. In (['org.freedesktop.DBus', ':1.5'],), this gives ":1.5".
  while ((at = names->find("':", at)) != std::string::npos) {
    const std::size_t end = names->find('\'', at + 1);
    const std::string name = names->substr(at + 1, end - at - 1);
    at = end;
    const auto owner = run_capture(
        "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
        "--method org.freedesktop.DBus.GetConnectionUnixProcessID " +
        name + " 2>/dev/null");
    // Matching the whole "(uint32 N,)" text keeps pid 123 from matching 1234. The first unique
    // name owned by the process is returned.
    if (owner && owner->find("(uint32 " + std::to_string(pid_) + ",)") != std::string::npos) {
      return name;
    }
  }
  return std::nullopt;
}

}  // namespace brisko::testing
