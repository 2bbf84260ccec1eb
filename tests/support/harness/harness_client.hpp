#pragma once

// Test side of brisko-harness: starts it with private HOME and XDG folders (and whatever else the
// test sets, such as BRISKO_BW_PATH through FakeBw), talks JSON Lines to it and keeps every line
// it printed, in order.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brisko::testing {

struct HarnessOptions {
  // Variables set (a text) or removed (none) for the harness on top of this process's environment.
  std::map<std::string, std::optional<std::string>> env{};
  // Written to the preferences file before the start, when given.
  std::optional<std::string> preferences_file{};
};

class Harness {
 public:
  // The identifier the per-user folders are named after.
  static constexpr const char* kIdentifier = "app.brisko.desktop";
  static constexpr std::chrono::seconds kTimeout{30};

  // Starts the harness and waits for {"ready":true} (or its exit, when start-up fails).
  explicit Harness(HarnessOptions options = {});
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;
  // Closes its input and waits for it to end (killing it after kTimeout).
  ~Harness();

  [[nodiscard]] bool ready() const;
  // The harness process (for reading its memory from /proc).
  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] const std::filesystem::path& root() const { return root_; }
  [[nodiscard]] std::filesystem::path preferences_path() const;
  // The preferences file's bytes, none when it does not exist.
  [[nodiscard]] std::optional<std::string> preferences_text() const;

  // Sends `request` with the next id and returns its answer line ({"id","ok"} or {"id","err"}).
  nlohmann::ordered_json request(nlohmann::ordered_json request);
  // Sends without waiting; returns the id.
  std::int64_t send(nlohmann::ordered_json request);
  nlohmann::ordered_json wait_answer(std::int64_t id);
  // Sends a page command whose arguments are given as JSON text (for values too deep to build
  // as a JSON value here) and returns its answer line.
  nlohmann::ordered_json invoke_text(const std::string& command, const std::string& args_json);
  // Sends a raw line (for malformed input) and returns the next line the harness prints after it.
  nlohmann::ordered_json send_raw(const std::string& line);

  // A page command; returns the answer line.
  nlohmann::ordered_json invoke(const std::string& command,
                                nlohmann::ordered_json args = nlohmann::ordered_json::object(),
                                const std::string& window = "main");
  // The answer's "ok", failing the test when it is an "err".
  nlohmann::ordered_json ok(const std::string& command,
                            nlohmann::ordered_json args = nlohmann::ordered_json::object(),
                            const std::string& window = "main");
  nlohmann::ordered_json query_shell();
  void wait_idle();

  // Every line printed so far, in order, and a position in that list.
  [[nodiscard]] std::vector<nlohmann::ordered_json> lines() const;
  [[nodiscard]] std::size_t mark() const;
  // The names of the events printed since `mark`, in order.
  [[nodiscard]] std::vector<std::string> events_since(std::size_t mark) const;

  // Closes the harness's standard input.
  void close_input();
  // Waits for the process and its output to end and returns its exit code (-1 on a signal or
  // time-out).
  int wait_exit();

 private:
  void read_output();
  void write_line(const std::string& line);

  std::filesystem::path root_;
  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  std::optional<int> exit_code_;
  std::int64_t next_id_ = 1;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::ordered_json> lines_;
  bool output_ended_ = false;
  std::thread reader_;
};

// The names of `events`-lines within `lines`.
std::vector<std::string> event_names(const std::vector<nlohmann::ordered_json>& lines);

}  // namespace brisko::testing
