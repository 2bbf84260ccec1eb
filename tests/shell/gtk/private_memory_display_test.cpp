// The shipped program itself, not the test build with its control channel, on the test display:
// started with the core file limit raised, as a developer's shell has it, and unlocked the way a
// person unlocks it. A crash then writes no core file, and a copy is marked for the clipboard
// managers as a secret.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "desktop_app.hpp"
#include "fake_bw/fake_bw.hpp"

namespace brisko::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kSessionKey = "c2Vzc2lvbi1rZXktb2YtdGhlLWNyYXNoLXRlc3Q=";

// This process's core file limit raised to its hard limit while it lives: the program inherits it.
class RaisedCoreLimit {
 public:
  RaisedCoreLimit() {
    ::getrlimit(RLIMIT_CORE, &saved_);
    rlimit raised = saved_;
    raised.rlim_cur = saved_.rlim_max;
    ::setrlimit(RLIMIT_CORE, &raised);
  }
  RaisedCoreLimit(const RaisedCoreLimit&) = delete;
  RaisedCoreLimit& operator=(const RaisedCoreLimit&) = delete;
  ~RaisedCoreLimit() { ::setrlimit(RLIMIT_CORE, &saved_); }

 private:
  rlimit saved_{};
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<fs::path> core_files_in(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("core")) found.push_back(entry.path());
  }
  return found;
}

// The "Max core file size" line of a process's limits, blanks squeezed.
std::string core_limit_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("Max core file size")) continue;
    std::string squeezed;
    for (const char c : line) {
      if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed.push_back(c);
    }
    while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
    return squeezed;
  }
  return "no limits of process " + std::to_string(pid);
}

bool until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

class PrivateMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("bp-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(work_);
    const FakeBwResponse unlocked{R"({"serverUrl":"https://vault.bitwarden.com",)"
                                  R"("userEmail":"a@example.com","status":"unlocked"})"};
    const FakeBwResponse locked{R"({"serverUrl":"https://vault.bitwarden.com",)"
                                R"("userEmail":"a@example.com","status":"locked"})"};
    const Json items = Json::array({{{"object", "item"},
                                     {"id", "0b7e6f0e-0001-4000-8000-000000000001"},
                                     {"type", 1},
                                     {"name", "Bank"},
                                     {"login", {{"username", "me"}, {"password", "bank-pw"}}}}});
    fake_.add({FakeBwMatch::kExact, {"status"}, {{"BW_SESSION", kSessionKey}}, {unlocked}});
    fake_.on({"status"}, locked);
    fake_.add({FakeBwMatch::kPrefix,
               {"--raw", "unlock"},
               {{"BW_PASSWORD", kPassword}},
               {FakeBwResponse{kSessionKey}}});
    fake_.on({"sync"}, FakeBwResponse{"Syncing complete."});
    fake_.on({"list", "items"}, FakeBwResponse{items.dump()});
    fake_.on({"--version"}, FakeBwResponse{"2026.9.0\n"});
    fake_.otherwise(FakeBwResponse{"", "not scripted", 1});
  }
  void TearDown() override {
    app_.reset();
    fs::remove_all(home_);
  }

  bool ran(const std::vector<std::string>& args, bool with_session) const {
    for (const FakeBwRun& run : fake_.runs()) {
      const auto session = run.bw_env.find("BW_SESSION");
      const bool has_session = session != run.bw_env.end() && session->second == kSessionKey;
      if (run.args == args && has_session == with_session) return true;
    }
    return false;
  }

  // How many times bw was asked to unlock, and whether once with the master password.
  std::size_t unlock_runs() const {
    std::size_t count = 0;
    for (const FakeBwRun& run : fake_.runs()) {
      if (run.args.size() >= 2 && run.args[0] == "--raw" && run.args[1] == "unlock") ++count;
    }
    return count;
  }
  bool unlock_asked() const {
    for (const FakeBwRun& run : fake_.runs()) {
      const auto password = run.bw_env.find("BW_PASSWORD");
      if (run.args.size() >= 2 && run.args[0] == "--raw" && run.args[1] == "unlock" &&
          password != run.bw_env.end() && password->second == kPassword) {
        return true;
      }
    }
    return false;
  }

  static std::string overlay() {
    const auto found = run_capture("xdotool search --onlyvisible --name '^Brisko$' 2>/dev/null");
    return found ? found->substr(0, found->find('\n')) : std::string();
  }

  fs::path home_;
  fs::path work_ = home_ / "work";
  FakeBw fake_;
  std::optional<DesktopApp> app_;
};

TEST_F(PrivateMemoryTest, AnUnlockedProgramThatAbortsLeavesNoCoreFileAndItsCopiesAreMarkedSecret) {
  const RaisedCoreLimit raised;
  // The control: with this limit, a process that aborts in the working folder leaves a core file
  // there, unless the system hands core files to a program of its own (a "|" pattern) or writes
  // them elsewhere; then only the limits the kernel shows for the program can be read.
  const std::string pattern = read_file("/proc/sys/kernel/core_pattern");
  run_capture("cd '" + work_.string() + "' && sh -c 'kill -ABRT $$'");
  const bool cores_land_here = !core_files_in(work_).empty();
  if (!cores_land_here) {
    std::cout << "[ NOTE     ] core files do not land in the working folder (core_pattern "
              << pattern << "): only the program's limits are checked\n";
  }
  for (const fs::path& core : core_files_in(work_)) fs::remove(core);

  app_.emplace(home_);
  DesktopApp::Options options;
  options.preferences = kTermsAcceptedPreferences;
  options.program = BRISKO_PROGRAM;
  options.working_dir = work_;
  app_->start(options);
  ASSERT_GT(app_->pid(), 0);

  // Up and locked: the overlay shown with the focus, bw asked for the status.
  ASSERT_TRUE(until(
      [&] {
        const std::string window = overlay();
        return !window.empty() && ran({"status"}, false) &&
               run_capture("xdotool getwindowfocus").value_or("") == window + "\n";
      },
      kStartDeadline))
      << "the overlay never showed with the focus; " << app_->activity();
  // The unlock form takes the focus once the status is in, which only the page shows (this is
  // the shipped program, without a control channel): the password is typed again, as by a
  // person who sees the form come late, until bw is asked to unlock with it.
  for (int attempt = 0; attempt < 3 && !unlock_asked(); ++attempt) {
    const std::size_t before = unlock_runs();
    ASSERT_TRUE(run_capture("xdotool key ctrl+a BackSpace"));
    ASSERT_TRUE(run_capture(std::string("xdotool type --delay 25 '") + kPassword + "'"));
    ASSERT_TRUE(run_capture("xdotool key Return"));
    until([&] { return unlock_runs() > before; }, 60s);
  }
  ASSERT_TRUE(unlock_asked()) << "bw was never asked to unlock; " << app_->activity();
  // Listed after the page showed the search box with the focus: what is typed now is searched
  // once the cache is in, and Enter acts on that search's rows.
  ASSERT_TRUE(until(
      [&] {
        return ran({"list", "items"}, true);
      },
      60s))
      << "the vault was never listed with the session; " << app_->activity();

  // A copy from the overlay: the search finds the item, Enter copies its password.
  ASSERT_TRUE(run_capture("xdotool type --delay 25 Bank"));
  ASSERT_TRUE(run_capture("xdotool key Return"));
  ASSERT_TRUE(until(
      [] { return run_capture("xclip -o -selection clipboard").value_or("") == "bank-pw"; }, 30s))
      << "the password was never copied";
  EXPECT_EQ(missing_copy_targets(), "");

  // The program and the web engine's processes it started run without a core file limit to
  // raise, and the crash of the unlocked program leaves no core file.
  for (const int pid : descendants(app_->pid())) {
    EXPECT_EQ(core_limit_of(pid), "Max core file size 0 0 bytes") << "process " << pid;
  }
  ASSERT_EQ(::kill(app_->pid(), SIGABRT), 0);
  EXPECT_EQ(app_->wait_exit(60s), 128 + SIGABRT);
  if (cores_land_here) {
    EXPECT_EQ(core_files_in(work_), std::vector<fs::path>{});
  }
}

}  // namespace
}  // namespace brisko::testing
