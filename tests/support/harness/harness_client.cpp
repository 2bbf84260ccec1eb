/*
 * Runs the harness program as a child process whose home, config, data and temporary folders all
 * lie in a fresh temporary folder, and talks to it in JSON lines. Requests go to its standard
 * input, each carrying an id from next_id_; a reader thread parses every line of its standard
 * output into lines_ under mutex_ and notifies changed_. Every wait blocks on changed_ for at most
 * kTimeout, until a line with the wanted id arrives or the output ends. The destructor closes the
 * input, waits for the exit and the end of output, joins the reader and deletes the folder, in
 * that order.
 */
#include "harness/harness_client.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;  // NOLINT: declared by POSIX without a header

namespace brisko::testing {
namespace {

// Tries up to 100 random names; create_directory returns false for a folder that already exists,
// so an existing one is never reused, and after 100 tries it throws.
std::filesystem::path make_root() {
  std::random_device seed;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto dir = base / ("brisko-harness-" + std::to_string(seed()));
    if (std::filesystem::create_directory(dir)) {
      return dir;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

// Keyed by name, so each later assignment replaces an earlier one; an entry of `extra` holding no
// value removes the variable, because only set values are written out.
std::vector<std::string> child_environment(
    const std::filesystem::path& root,
    const std::map<std::string, std::optional<std::string>>& extra) {
  std::map<std::string, std::optional<std::string>> vars;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto eq = text.find('=');
    if (eq != std::string::npos) {
      vars[text.substr(0, eq)] = text.substr(eq + 1);
    }
  }
  // Applied after the inherited environment and before `extra`, so a test can still override these
  // folders.
  vars["HOME"] = (root / "home").string();
  vars["XDG_CONFIG_HOME"] = (root / "config").string();
  vars["XDG_DATA_HOME"] = (root / "data").string();
  vars["TMPDIR"] = (root / "tmp").string();
  // A start-up flag left over in the caller's environment would change what the tests see.
  for (const char* flag :
       {"BRISKO_DEBUG", "BRISKO_PRO_FEATURES", "BRISKO_EXPERIMENTAL", "BRISKO_SESSION_TTL_MIN"}) {
    vars.erase(flag);
  }
  for (const auto& [name, value] : extra) {
    vars[name] = value;
  }
  // Built from a std::map, so the child sees its variables sorted by name.
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) {
    if (value) {
      out.push_back(name + "=" + *value);
    }
  }
  return out;
}

}  // namespace

// Lines that are not objects or have no "event" are skipped; an "event" that is not a string makes
// get<std::string> throw.
std::vector<std::string> event_names(const std::vector<nlohmann::ordered_json>& lines) {
  std::vector<std::string> names;
  for (const auto& line : lines) {
    if (line.is_object() && line.contains("event")) {
      names.push_back(line["event"].get<std::string>());
    }
  }
  return names;
}

Harness::Harness(HarnessOptions options) : root_(make_root()) {
  for (const char* sub : {"home", "config", "data", "tmp"}) {
    std::filesystem::create_directories(root_ / sub);
  }
  if (options.preferences_file) {
    std::filesystem::create_directories(preferences_path().parent_path());
    // Written before the child starts, so the child can read it at start-up.
    std::ofstream(preferences_path(), std::ios::binary) << *options.preferences_file;
  }
  int to_child[2];
  int from_child[2];
  // Both pipes are close-on-exec; the dup2 actions give the child fresh standard descriptors
  // without that flag, so the child holds no other pipe end and sees end of input once in_fd_ is
  // closed.
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  // Standard error is not redirected, so the child's diagnostics appear in the test's own output.
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  const std::string program = BRISKO_HARNESS_PROGRAM;
  auto env = child_environment(root_, options.env);
  std::vector<char*> envp;
  for (auto& entry : env) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};  // NOLINT: POSIX signature
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copies of the child's ends must go; while the parent held the write end of
  // from_child, the reader would never see end of output.
  close(to_child[0]);
  close(from_child[1]);
  if (rc != 0) {
    close(to_child[1]);
    close(from_child[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }
  in_fd_ = to_child[1];
  out_fd_ = from_child[0];
  reader_ = std::thread([this] { read_output(); });

  std::unique_lock lock(mutex_);
  // Returns when the line {"ready": true} appears, when the output ends, or after kTimeout,
  // without telling which; ready() reports whether the child signalled readiness.
  changed_.wait_for(lock, kTimeout, [this] {
    if (output_ended_) {
      return true;
    }
    for (const auto& line : lines_) {
      if (line == nlohmann::ordered_json{{"ready", true}}) {
        return true;
      }
    }
    return false;
  });
}

Harness::~Harness() {
  close_input();
  static_cast<void>(wait_exit());
  if (reader_.joinable()) {
    reader_.join();
  }
  if (out_fd_ >= 0) {
    close(out_fd_);
  }
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

// Keeps any incomplete line in `pending` until its line feed arrives; text after the last line
// feed when output ends is not added.
void Harness::read_output() {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t newline = 0;
    while ((newline = pending.find('\n')) != std::string::npos) {
      const std::string text = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
      std::lock_guard lock(mutex_);
      // A line that is not JSON is stored as {"unparsable": text}, so every output line keeps its
      // own index in lines_.
      lines_.push_back(parsed.is_discarded() ? nlohmann::ordered_json{{"unparsable", text}}
                                             : std::move(parsed));
      changed_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  output_ended_ = true;
  changed_.notify_all();
}

// Exact equality, so a line such as {"ready": true, "x": 1} does not count.
bool Harness::ready() const {
  std::lock_guard lock(mutex_);
  for (const auto& line : lines_) {
    if (line == nlohmann::ordered_json{{"ready", true}}) {
      return true;
    }
  }
  return false;
}

std::filesystem::path Harness::preferences_path() const {
  return root_ / "config" / kIdentifier / "preferences.json";
}

std::optional<std::string> Harness::preferences_text() const {
  std::ifstream in(preferences_path(), std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Retries partial writes and EINTR; a write error is reported as a test failure instead of an
// exception.
void Harness::write_line(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(in_fd_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      ADD_FAILURE() << "the harness no longer reads its input";
      return;
    }
    written += static_cast<std::size_t>(n);
  }
}

void Harness::close_input() {
  if (in_fd_ >= 0) {
    close(in_fd_);
    in_fd_ = -1;
  }
}

std::int64_t Harness::send(nlohmann::ordered_json request) {
  const std::int64_t id = next_id_++;
  request["id"] = id;
  write_line(request.dump());
  return id;
}

// `args_json` is pasted as given, so a test can send JSON text that ordered_json would not
// produce; only the command is escaped through dump().
nlohmann::ordered_json Harness::invoke_text(const std::string& command,
                                            const std::string& args_json) {
  const std::int64_t id = next_id_++;
  write_line(R"({"id":)" + std::to_string(id) + R"(,"invoke":)" +
             nlohmann::ordered_json(command).dump() + R"(,"args":)" + args_json + "}");
  return wait_answer(id);
}

// Each wake-up rescans all lines, and the first line whose "id" matches wins; if the output ends
// or the timeout passes with no match, the test fails and an {"id", "err": "no answer"} object is
// returned.
nlohmann::ordered_json Harness::wait_answer(std::int64_t id) {
  std::unique_lock lock(mutex_);
  nlohmann::ordered_json found;
  const bool answered = changed_.wait_for(lock, kTimeout, [&] {
    for (const auto& line : lines_) {
      if (line.is_object() && line.contains("id") && line["id"] == id) {
        found = line;
        return true;
      }
    }
    return output_ended_;
  });
  if (!answered || found.is_null()) {
    ADD_FAILURE() << "no answer to request " << id;
    return nlohmann::ordered_json{{"id", id}, {"err", "no answer"}};
  }
  return found;
}

nlohmann::ordered_json Harness::request(nlohmann::ordered_json request) {
  return wait_answer(send(std::move(request)));
}

nlohmann::ordered_json Harness::send_raw(const std::string& line) {
  // The mark is taken before writing, so a reply that arrives at once is not missed; the first
  // line after it is returned whatever its id, or null if none arrived.
  std::size_t before = mark();
  write_line(line);
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kTimeout, [&] { return lines_.size() > before || output_ended_; });
  return lines_.size() > before ? lines_[before] : nlohmann::ordered_json();
}

nlohmann::ordered_json Harness::invoke(const std::string& command, nlohmann::ordered_json args,
                                       const std::string& window) {
  return request({{"invoke", command}, {"args", std::move(args)}, {"window", window}});
}

// Returns null and records a failure when the answer has no "ok".
nlohmann::ordered_json Harness::ok(const std::string& command, nlohmann::ordered_json args,
                                   const std::string& window) {
  auto answer = invoke(command, std::move(args), window);
  if (!answer.contains("ok")) {
    ADD_FAILURE() << command << " was rejected: " << answer.dump();
    return nullptr;
  }
  return answer["ok"];
}

// An answer without "ok" gives null, since operator[] on a non-const object inserts a null member.
nlohmann::ordered_json Harness::query_shell() { return request({{"query", "shell"}})["ok"]; }

void Harness::wait_idle() { static_cast<void>(request({{"wait", "idle"}})); }

std::vector<nlohmann::ordered_json> Harness::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::size_t Harness::mark() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

std::vector<std::string> Harness::events_since(std::size_t mark) const {
  std::lock_guard lock(mutex_);
  return event_names(std::vector<nlohmann::ordered_json>(
      lines_.begin() + static_cast<std::ptrdiff_t>(mark), lines_.end()));
}

// Polls every 5 ms; the exit code is cached, so a later call, such as the destructor's, returns it
// at once, and a child that ends by a signal or is killed after kTimeout gives -1.
int Harness::wait_exit() {
  if (exit_code_) {
    return *exit_code_;
  }
  if (pid_ < 0) {
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      break;
    }
    if (done < 0 && errno != EINTR) {
      return -1;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      ADD_FAILURE() << "the harness did not end; killed";
      exit_code_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The process may end before the reader has taken its last lines from the pipe; what it wrote
  // belongs to the run, so the run is over only once its output has ended too.
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, kTimeout, [this] { return output_ended_; })) {
    ADD_FAILURE() << "the harness ended but its output stayed open";
  }
  return *exit_code_;
}

}  // namespace brisko::testing
