#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Test side of the fake `bw` (tests/support/fake_bw/fake_bw_main.cpp): writes its script, points
// the runner at it and reads back what each run received.
namespace brisko::testing {

// Sets an environment variable (or unsets it, for none) until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

struct FakeBwResponse {
  std::string out{};  // standard output
  std::string err{};  // standard error
  int exit_code = 0;
  int delay_ms = 0;            // before any output
  std::size_t out_repeat = 1;  // `out` written this many times (large outputs)
  std::size_t err_repeat = 1;
  std::optional<std::string> prompt{};  // written to stdout, then stdin is read up to a line feed
  bool prompt_to_stderr = false;        // as the real CLI does when no terminal is attached
  int grandchild_sleep_ms = 0;  // leaves a process this long in the group, holding the pipes
  int signal = 0;               // raised after the output instead of exiting
  std::vector<std::filesystem::path> touch{};  // files created before the output
};

enum class FakeBwMatch { kExact, kPrefix, kAny };

struct FakeBwRule {
  FakeBwMatch match = FakeBwMatch::kExact;
  std::vector<std::string> args{};
  // Conditions on the run's environment: a value it must have, or none for "must be unset".
  std::vector<std::pair<std::string, std::optional<std::string>>> env{};
  std::vector<FakeBwResponse> responses{};  // successive calls; the last one repeats
  // Conditions on files: whether each must exist (a state that a response's `touch` changes).
  std::vector<std::pair<std::filesystem::path, bool>> files{};
};

// One run of the fake, as it logged it.
struct FakeBwRun {
  std::string argv0;
  std::vector<std::string> args;
  std::vector<std::string> env_names;
  std::map<std::string, std::string> bw_env;  // the values of the BW_ variables
  int rule = -1;                              // index of the rule that answered, -1 for none
  int call = 0;                               // 1 for the rule's first call
  long pid = 0;
  long grandchild_pid = 0;
  std::size_t stdin_bytes = 0;

  [[nodiscard]] bool has_env(const std::string& name) const;
};

// The built fake program.
std::filesystem::path fake_bw_program();

// A private folder with a script and a log. While it lives, BRISKO_BW_PATH names the fake and
// FAKE_BW_SCRIPT / FAKE_BW_LOG its files; the previous values come back when it goes.
class FakeBw {
 public:
  FakeBw();
  FakeBw(const FakeBw&) = delete;
  FakeBw& operator=(const FakeBw&) = delete;
  ~FakeBw();

  // Answers exactly these arguments, every time.
  FakeBw& on(std::vector<std::string> args, FakeBwResponse response);
  FakeBw& add(FakeBwRule rule);
  // An account whose vault unlocks with any password and lists `listing`: unlock prints
  // `session_key`, status says unlocked, sync succeeds.
  FakeBw& serve_unlocked_vault(const std::string& session_key, const std::string& listing);
  // Answers every run no rule matches.
  FakeBw& otherwise(FakeBwResponse response);

  [[nodiscard]] std::vector<FakeBwRun> runs() const;
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }
  // A copy of the fake program in the private folder under `name` (for location tests).
  std::filesystem::path install_as(const std::string& name) const;

 private:
  void write_script() const;

  std::filesystem::path dir_;
  std::vector<FakeBwRule> rules_;
  std::optional<FakeBwResponse> otherwise_;
  std::optional<ScopedEnv> bw_path_;
  std::optional<ScopedEnv> script_env_;
  std::optional<ScopedEnv> log_env_;
};

}  // namespace brisko::testing
