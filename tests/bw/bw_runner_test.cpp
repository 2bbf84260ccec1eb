/*
 * Tests for run_bw and locate_bw, which find the `bw` program, start it through a
 * platform::ProcessSpawner, and return its exit code and both output streams. FakeBw stands in for
 * the program: it answers by rules on the arguments and logs each run with its environment and
 * pids. RecordingSpawner wraps the system spawner to count start attempts. The tests cover the
 * child's environment and where the program is found (BRISKO_BW_PATH, fixed locations, the search
 * path and launcher names). They also cover the /bin/sh fallback for files the system refuses to
 * run, the missing, spawn_failed and failed error kinds, large outputs, time limits and empty
 * standard input.
 */
#include "bw/bw_runner.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <mutex>

#include "fake_bw/fake_bw.hpp"

namespace brisko {
namespace {

using platform::StartFailureKind;
using testing::FakeBw;
using testing::FakeBwResponse;
using testing::FakeBwRun;
using testing::ScopedEnv;

// Wraps the system spawner and notes every start attempt and whether it started.
class RecordingSpawner final : public platform::ProcessSpawner {
 public:
  // One start attempt as seen by the spawner: started is true when the process started, whatever
  // its exit code.
  struct Attempt {
    std::string program;
    std::vector<std::string> args;
    bool started = false;
  };

  // Delegates to the system spawner, then records the attempt, so start failures are counted too.
  Result<platform::ProcessResult, platform::StartFailure> run(
      const platform::ProcessRequest& request) const override {
    auto result = platform::system_process_spawner().run(request);
    attempts.push_back(Attempt{request.program, request.args, result.ok()});
    return result;
  }
  // Passed through without recording, so attempts counts only real start attempts.
  Result<platform::InterpreterCommand, platform::StartFailure> interpreter_command(
      const std::string& program, const std::vector<std::string>& args) const override {
    return platform::system_process_spawner().interpreter_command(program, args);
  }

  // Marks failed starts with " (failed)", the form the fallback table expects.
  std::vector<std::string> programs() const {
    std::vector<std::string> out;
    for (const Attempt& a : attempts) out.push_back(a.program + (a.started ? "" : " (failed)"));
    return out;
  }

  // Mutable because run is const in the interface.
  mutable std::vector<Attempt> attempts;
};

// Copies the secret bytes into a plain string for comparisons and failure output.
std::string text(const SecretString& s) { return std::string(s.view()); }

void write_file(const std::filesystem::path& path, const std::string& content,
                std::filesystem::perms perms) {
  // Written in text mode, then the mode bits are set.
  std::ofstream(path) << content;
  std::filesystem::permissions(path, perms);
}

constexpr auto kExecutable = std::filesystem::perms::owner_all;
// Owner read and write with no execute bit, for files that must not start as programs.
constexpr auto kReadOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

TEST(RunBw, ReturnsExitCodeAndBothStreams) {
  FakeBw fake;
  fake.on({"status"},
          FakeBwResponse{.out = "{\"status\":\"locked\"}", .err = "note\n", .exit_code = 0});
  fake.on({"list", "items"},
          FakeBwResponse{.out = "partial", .err = "Vault is locked.", .exit_code = 1});

  // A run of the fake that exits 0 returns its stdout and stderr bytes as written.
  Result<BwOutput> status = run_bw({"status"});
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(status->exit_code, 0);
  EXPECT_EQ(text(status->stdout_bytes), "{\"status\":\"locked\"}");
  EXPECT_EQ(text(status->stderr_bytes), "note\n");

  // A started process that fails is an output, and nothing is tried after it.
  Result<BwOutput> list = run_bw({"list", "items"});
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->exit_code, 1);
  EXPECT_EQ(text(list->stdout_bytes), "partial");
  // bw_exit_failure turns a nonzero exit into a "failed" error built from the stderr text.
  EXPECT_EQ(bw_exit_failure(*list), make_error("failed", "bw failed: Vault is locked."));
  // Two logged runs, so the failing call was not retried.
  ASSERT_EQ(fake.runs().size(), 2U);
  EXPECT_EQ(fake.runs()[1].args, (std::vector<std::string>{"list", "items"}));
}

TEST(RunBw, ExitCodeOneMakesExactlyOneAttempt) {
  FakeBw fake;
  // Every call exits 1, yet run_bw still succeeds.
  fake.otherwise(FakeBwResponse{.exit_code = 1});
  RecordingSpawner spawner;
  ASSERT_TRUE(run_bw({"sync"}, {}, BwRunOptions{.spawner = &spawner}).ok());
  // Exit code 1 must not trigger a second start attempt.
  EXPECT_EQ(spawner.attempts.size(), 1U);
}

// Inherited BW_SESSION, BW_PASSWORD, BW_CLIENTID and BW_CLIENTSECRET are dropped. BW_NOINTERACTION
// is replaced with "true". The caller's pairs are added after the inherited variables.
TEST(RunBw, ChildEnvironmentIsInheritedMinusSecretsThenNoInteractionThenPairs) {
  FakeBw fake;
  fake.otherwise({});
  ScopedEnv session("BW_SESSION", "inherited-session");
  ScopedEnv password("BW_PASSWORD", "inherited-password");
  ScopedEnv client_id("BW_CLIENTID", "inherited-id");
  ScopedEnv client_secret("BW_CLIENTSECRET", "inherited-secret");
  ScopedEnv no_interaction("BW_NOINTERACTION", "false");
  ScopedEnv kept("BRISKO_TEST_KEPT", "kept value");

  const std::string master = "correct horse battery staple";
  RecordingSpawner spawner;
  ASSERT_TRUE(run_bw({"unlock", "--passwordenv", "BW_PASSWORD", "--raw"},
                     {{"BW_PASSWORD", SecretString(master)},
                      {"BRISKO_TEST_EXTRA", SecretString(std::string_view("1"))}},
                     BwRunOptions{.spawner = &spawner})
                  .ok());
  ASSERT_EQ(fake.runs().size(), 1U);
  const FakeBwRun run = fake.runs()[0];
  // Of the variables the fake logs as bw_env, only the forced flag and the caller's password
  // remain.
  EXPECT_EQ(run.bw_env, (std::map<std::string, std::string>{{"BW_NOINTERACTION", "true"},
                                                            {"BW_PASSWORD", master}}));
  EXPECT_TRUE(run.has_env("BRISKO_TEST_KEPT"));
  EXPECT_TRUE(run.has_env("PATH"));
  // The caller's pairs come last, in their order; a replaced variable is there once.
  ASSERT_GE(run.env_names.size(), 3U);
  // The last three names are the forced flag followed by the caller's pairs, in the caller's
  // order.
  const std::vector<std::string> tail(run.env_names.end() - 3, run.env_names.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"BW_NOINTERACTION", "BW_PASSWORD", "BRISKO_TEST_EXTRA"}));
  EXPECT_EQ(std::count(run.env_names.begin(), run.env_names.end(), "BW_NOINTERACTION"), 1);
  // The master password went by the environment only.
  for (const auto& attempt : spawner.attempts) {
    // The password must not appear in any argument, whether recorded by the spawner or logged by
    // the fake.
    for (const std::string& arg : attempt.args)
      EXPECT_EQ(arg.find(master), std::string::npos) << arg;
  }
  for (const std::string& arg : run.args) EXPECT_EQ(arg.find(master), std::string::npos);
}

TEST(RunBw, RunWithoutPairsGetsNoSecretVariables) {
  FakeBw fake;
  fake.otherwise({});
  ScopedEnv session("BW_SESSION", "inherited-session");
  ASSERT_TRUE(run_bw({"--version"}).ok());
  // BW_SESSION is dropped even when the caller passes no pairs.
  EXPECT_EQ(fake.runs().at(0).bw_env,
            (std::map<std::string, std::string>{{"BW_NOINTERACTION", "true"}}));
}

TEST(RunBw, LocationFromBriskoBwPathTrimsBlanksAndOneQuotePair) {
  FakeBw fake;
  fake.otherwise(FakeBwResponse{.out = "ran"});
  const std::string program = testing::fake_bw_program().string();
  // Each value must still resolve to the fake after blanks and one pair of matching quotes are
  // removed.
  for (const std::string& value : {"  '" + program + "'  ", "\t\"" + program + "\"\n",
                                   "' " + program + " '", "\xe3\x80\x80" + program}) {
    ScopedEnv path("BRISKO_BW_PATH", value);
    Result<BwOutput> out = run_bw({"status"});
    ASSERT_TRUE(out.ok()) << value << ": " << out.error().message;
    EXPECT_EQ(text(out->stdout_bytes), "ran");
  }
  // One logged run per value, so no value fell back elsewhere.
  EXPECT_EQ(fake.runs().size(), 4U);
}

TEST(RunBw, LocateBwTable) {
  FakeBw fake;
  const std::string fixed = fake.install_as("fixed-bw").string();
  // Fixed locations are tried in order, and a nonexistent one is skipped.
  const BwRunOptions with_fixed{.fixed_locations =
                                    std::vector<std::string>{"/nonexistent/bw", fixed}};
  const BwRunOptions none_exist{.fixed_locations = std::vector<std::string>{"/nonexistent/bw"}};
  struct Case {
    std::optional<std::string> value;
    const BwRunOptions* options;
    std::string expected;
  };
  // A value that is empty after trimming and unquoting, or that is not valid Unicode, counts as
  // unset. Then the first existing fixed location is used, or else the bare name "bw".
  const Case cases[] = {
      {"\"\"", &with_fixed, fixed},     // two double quotes: as if unset
      {"  ' '  ", &with_fixed, fixed},  // quotes around blanks only
      {std::nullopt, &with_fixed, fixed},
      {"", &none_exist, "bw"},
      {std::nullopt, &none_exist, "bw"},
      {"'", &none_exist, "'"},        // a single character stands as it is
      {"'x\"", &none_exist, "'x\""},  // quotes that do not match stay
      {"''x''", &none_exist, "'x'"},  // only one pair goes
      {" my bw ", &none_exist, "my bw"},
      {"\xff\xfe", &none_exist, "bw"},  // not valid Unicode: as if unset
  };
  for (const Case& c : cases) {
    ScopedEnv path("BRISKO_BW_PATH", c.value);
    EXPECT_EQ(locate_bw(*c.options), c.expected) << c.value.value_or("(unset)");
  }
}

TEST(RunBw, MissingExeGivesMissingAfterOneAttempt) {
  FakeBw fake;
  // The missing file ends with the "missing" kind after a single attempt, with no shell fallback.
  ScopedEnv path("BRISKO_BW_PATH", (fake.dir() / "absent" / "bw.exe").string());
  RecordingSpawner spawner;
  Result<BwOutput> out = run_bw({"status"}, {}, BwRunOptions{.spawner = &spawner});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), make_error("missing", "Bitwarden CLI (bw) not found in PATH"));
  EXPECT_EQ(spawner.attempts.size(), 1U);
}

TEST(RunBw, StartFailuresOtherThanNotFoundAreSpawnFailedWithPlatformText) {
  FakeBw fake;
  const auto dir = fake.dir() / "a-folder";
  std::filesystem::create_directory(dir);
  const auto plain = fake.dir() / "not-executable";
  write_file(plain, "#!/bin/sh\necho hi\n", kReadOnly);
  // Neither a folder nor a file without its run bit is retried through the shell. Both give
  // spawn_failed with the platform text.
  for (const auto& target : {dir, plain}) {
    ScopedEnv path("BRISKO_BW_PATH", target.string());
    RecordingSpawner spawner;
    Result<BwOutput> out = run_bw({"status"}, {}, BwRunOptions{.spawner = &spawner});
    ASSERT_FALSE(out.ok()) << target;
    EXPECT_EQ(out.error(), make_error("spawn_failed", "Failed to execute bw: Permission denied"))
        << target;
    EXPECT_EQ(spawner.attempts.size(), 1U) << target;
  }
}

// The first start fails and the second goes through /bin/sh. Arguments with a space, a quote, %
// and & arrive unchanged, as the '|'-separated output shows.
TEST(RunBw, ScriptsThatCannotStartDirectlyGoThroughTheInterpreter) {
  FakeBw fake;
  // No "#!" line: the system refuses it as a program (ENOEXEC), the shell runs it as a script.
  const auto no_shebang = fake.dir() / "launcher";
  write_file(no_shebang, "printf 'via shell:'; printf '%s|' \"$@\"\n", kExecutable);
  // Upper-case .CMD, executable, no "#!" line.
  const auto upper_cmd = fake.dir() / "BW.CMD";
  write_file(upper_cmd, "printf 'cmd:'; printf '%s|' \"$@\"\n", kExecutable);
  // .CMD without its run bit: the interpreter reads it all the same.
  const auto denied_cmd = fake.dir() / "denied.Cmd";
  write_file(denied_cmd, "printf 'read:'; printf '%s|' \"$@\"\n", kReadOnly);

  struct Case {
    std::filesystem::path program;
    std::string out;
    int exit_code;
    std::string err_part;
  };
  const Case cases[] = {
      {no_shebang, "via shell:a b|it's|%PATH%&x|", 0, ""},
      {upper_cmd, "cmd:a b|it's|%PATH%&x|", 0, ""},
      {denied_cmd, "read:a b|it's|%PATH%&x|", 0, ""},
  };
  for (const Case& c : cases) {
    ScopedEnv path("BRISKO_BW_PATH", c.program.string());
    RecordingSpawner spawner;
    Result<BwOutput> out =
        run_bw({"a b", "it's", "%PATH%&x"}, {}, BwRunOptions{.spawner = &spawner});
    ASSERT_TRUE(out.ok()) << c.program << ": " << out.error().message;
    EXPECT_EQ(out->exit_code, c.exit_code) << c.program;
    EXPECT_EQ(text(out->stdout_bytes), c.out) << c.program;
    EXPECT_NE(text(out->stderr_bytes).find(c.err_part), std::string::npos)
        << text(out->stderr_bytes);
    ASSERT_EQ(spawner.attempts.size(), 2U) << c.program;
    EXPECT_FALSE(spawner.attempts[0].started);
    EXPECT_EQ(spawner.attempts[1].program, "/bin/sh");
    EXPECT_TRUE(spawner.attempts[1].started);
  }
  // Exit code 126 is treated as a failure.
  EXPECT_NE(bw_exit_failure(BwOutput{126, {}, {}}), std::nullopt);
}

// A bare "bw" found on the search path but refused as a program goes to the shell by the path
// the search found: dash, handed the bare name, would read ./bw from the working folder instead.
TEST(RunBw, TheShellGetsTheFileTheSearchFoundNotTheBareName) {
  FakeBw fake;
  const auto bin = fake.dir() / "bin";
  const auto work = fake.dir() / "work";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(work);
  write_file(bin / "bw", "printf 'the one on the search path'\n", kExecutable);
  write_file(work / "bw", "printf 'the one in the working folder'\n", kExecutable);
  ScopedEnv bw_path("BRISKO_BW_PATH", std::nullopt);
  ScopedEnv search_path("PATH", bin.string());
  const std::filesystem::path before = std::filesystem::current_path();
  // The working folder holds a decoy bw and is restored before any assertion, so a failure does
  // not leave the process there.
  std::filesystem::current_path(work);
  RecordingSpawner spawner;
  Result<BwOutput> out =
      run_bw({"status"}, {}, BwRunOptions{.spawner = &spawner, .fixed_locations = {{}}});
  std::filesystem::current_path(before);
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(text(out->stdout_bytes), "the one on the search path");
  ASSERT_EQ(spawner.attempts.size(), 2U);
  EXPECT_EQ(spawner.attempts[1].program, "/bin/sh");
  // "--" ends the shell's options, and the full path found on the search path is what gets run.
  EXPECT_EQ(spawner.attempts[1].args,
            (std::vector<std::string>{"--", (bin / "bw").string(), "status"}));
}

TEST(RunBw, MissingCmdScriptIsNotHandedToTheInterpreter) {
  FakeBw fake;
  ScopedEnv path("BRISKO_BW_PATH", (fake.dir() / "bw.cmd").string());
  RecordingSpawner spawner;
  Result<BwOutput> out = run_bw({"status"}, {}, BwRunOptions{.spawner = &spawner});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().kind, "missing");
  EXPECT_EQ(spawner.attempts.size(), 1U);
}

// The bare name "bw": which launcher names are tried, in which order, and what is reported.
TEST(RunBw, BareNameFallbackSequence) {
  FakeBw fake;
  fake.otherwise(FakeBwResponse{.out = "fake"});
  const auto bin = fake.dir() / "bin";
  struct Case {
    std::string name;
    std::vector<std::string> files;  // copies of the fake in the search path folder
    std::vector<std::string> read_only_files;
    std::vector<std::string> folders;
    std::vector<std::string> attempts;
    std::optional<CommandError> error;
  };
  const std::vector<Case> cases = {
      {"nothing anywhere",
       {},
       {},
       {},
       {"bw (failed)", "bw.cmd (failed)", "bw.exe (failed)"},
       make_error("missing", "Bitwarden CLI (bw) not found in PATH")},
      {"bw itself", {"bw"}, {}, {}, {"bw"}, std::nullopt},
      {"bw.cmd", {"bw.cmd"}, {}, {}, {"bw (failed)", "bw.cmd"}, std::nullopt},
      {"bw.exe", {"bw.exe"}, {}, {}, {"bw (failed)", "bw.cmd (failed)", "bw.exe"}, std::nullopt},
      {"bw.cmd not runnable",
       {},
       {"bw.cmd"},
       {},
       {"bw (failed)", "bw.cmd (failed)", "bw.exe (failed)", "/bin/sh"},
       std::nullopt},
      {"bw a folder",
       {},
       {},
       {"bw"},
       {"bw (failed)", "bw.cmd (failed)", "bw.exe (failed)"},
       make_error("spawn_failed", "Failed to execute bw: Permission denied")},
  };
  for (const Case& c : cases) {
    // The search-path folder is rebuilt for each case so files from earlier cases do not carry
    // over.
    std::filesystem::remove_all(bin);
    std::filesystem::create_directory(bin);
    for (const auto& f : c.files) std::filesystem::copy_file(testing::fake_bw_program(), bin / f);
    for (const auto& f : c.read_only_files) write_file(bin / f, "echo never\n", kReadOnly);
    for (const auto& f : c.folders) std::filesystem::create_directory(bin / f);
    ScopedEnv bw_path("BRISKO_BW_PATH", std::nullopt);
    ScopedEnv search_path("PATH", bin.string());
    RecordingSpawner spawner;
    Result<BwOutput> out =
        run_bw({"status"}, {}, BwRunOptions{.spawner = &spawner, .fixed_locations = {{}}});
    EXPECT_EQ(spawner.programs(), c.attempts) << c.name;
    if (c.error) {
      ASSERT_FALSE(out.ok()) << c.name;
      EXPECT_EQ(out.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(out.ok()) << c.name << ": " << out.error().message;
    }
  }
}

// Both streams carry megabytes, far more than a pipe buffer holds. The runner must drain stdout
// and stderr while the child runs, or the child would block; the 60-second bound catches such a
// stall.
TEST(RunBw, LargeInterleavedOutputsOnBothStreamsAreCapturedWhole) {
  FakeBw fake;
  const std::string out_unit = "0123456789abcdef";
  const std::string err_unit = "ERR-line-0123456789\n";
  constexpr std::size_t kOutRepeat = 4 * 1024 * 1024 / 16;  // 4 MiB
  // Integer division gives 157286 repeats of 20 bytes, 3145720 bytes in all.
  constexpr std::size_t kErrRepeat = 3 * 1024 * 1024 / 20;  // about 3 MiB
  fake.otherwise(FakeBwResponse{.out = out_unit,
                                .err = err_unit,
                                .exit_code = 3,
                                .out_repeat = kOutRepeat,
                                .err_repeat = kErrRepeat});
  const auto start = std::chrono::steady_clock::now();
  Result<BwOutput> out =
      run_bw({"list", "items"}, {}, BwRunOptions{.time_limit = std::chrono::seconds(90)});
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_EQ(out->exit_code, 3);
  ASSERT_EQ(out->stdout_bytes.size(), out_unit.size() * kOutRepeat);
  ASSERT_EQ(out->stderr_bytes.size(), err_unit.size() * kErrRepeat);
  // Samples every 4099th 16-byte unit, 64 checks in 262144 units, so a dropped or shifted chunk
  // would show up.
  for (std::size_t i = 0; i < kOutRepeat; i += 4099) {
    ASSERT_EQ(out->stdout_bytes.view().substr(i * 16, 16), out_unit) << i;
  }
  EXPECT_EQ(out->stderr_bytes.view().substr(out->stderr_bytes.size() - err_unit.size()), err_unit);
}

// Reads /proc/<pid>/stat. No file means gone. The state letter sits two characters after the last
// ')', which is searched from the end because the command name may itself contain ')'.
bool process_gone(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const std::size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() &&
         line[paren + 2] == 'Z';  // a zombie is dead
}

// The fake sleeps 30 s and starts a grandchild that also sleeps. The 4500 ms limit must stop both
// and report the limit in milliseconds.
TEST(RunBw, TimeLimitStopsTheChildAndItsProcessGroup) {
  FakeBw fake;
  fake.otherwise(FakeBwResponse{.out = "late", .delay_ms = 30'000, .grandchild_sleep_ms = 30'000});
  const auto start = std::chrono::steady_clock::now();
  // Long enough for the fake to start its grandchild and log its run on a loaded 2-core machine
  // (a sanitizer build of the fake starts slowly), short of the fake's own delay.
  Result<BwOutput> out =
      run_bw({"sync"}, {}, BwRunOptions{.time_limit = std::chrono::milliseconds(4500)});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), make_error("failed", "bw did not finish within 4500 ms and was stopped"));
  EXPECT_LT(elapsed, std::chrono::seconds(20));
  ASSERT_EQ(fake.runs().size(), 1U);
  const FakeBwRun run = fake.runs()[0];
  ASSERT_GT(run.grandchild_pid, 0);
  // The grandchild is reaped by whoever adopts it; give that a moment.
  for (int i = 0; i < 2000 && !process_gone(run.grandchild_pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(process_gone(run.pid));
  EXPECT_TRUE(process_gone(run.grandchild_pid));
}

TEST(RunBw, TimeLimitMessageInSeconds) {
  FakeBw fake;
  fake.otherwise(FakeBwResponse{.delay_ms = 30'000});
  Result<BwOutput> out = run_bw({"sync"}, {}, BwRunOptions{.time_limit = std::chrono::seconds(1)});
  ASSERT_FALSE(out.ok());
  // A 1-second limit is written as "1 second", not in milliseconds.
  EXPECT_EQ(out.error().message, "bw did not finish within 1 second and was stopped");
  // The default limit is 120 s.
  EXPECT_EQ(kBwTimeLimit, std::chrono::seconds(120));
}

// A wait that fails at once is no time limit that ran out, and is not reported as one.
TEST(RunBw, AFailedWaitHasItsOwnMessage) {
  // Starts nothing and returns a result with wait_failure set, as a wait that failed at once
  // would.
  class FailedWait final : public platform::ProcessSpawner {
   public:
    Result<platform::ProcessResult, platform::StartFailure> run(
        const platform::ProcessRequest& /*request*/) const override {
      platform::ProcessResult result;
      result.exit_code = 128 + 9;
      result.wait_failure = "Invalid argument";
      return result;
    }
    Result<platform::InterpreterCommand, platform::StartFailure> interpreter_command(
        const std::string& program, const std::vector<std::string>& args) const override {
      return platform::system_process_spawner().interpreter_command(program, args);
    }
  } spawner;
  Result<BwOutput> out = run_bw({"sync"}, {}, BwRunOptions{.spawner = &spawner});
  ASSERT_FALSE(out.ok());
  // The message carries the wait_failure text, not the time-limit wording.
  EXPECT_EQ(out.error(),
            make_error("failed", "bw could not be waited for (Invalid argument) and was stopped"));
}

TEST(RunBw, PromptSeesEmptyStandardInput) {
  const std::string prompt = "? Master password: [input is hidden] ";
  // A fresh fake each round. The prompt goes to stdout, then to stderr.
  for (const bool to_stderr : {false, true}) {
    FakeBw fake;
    fake.otherwise(FakeBwResponse{.prompt = prompt, .prompt_to_stderr = to_stderr});
    Result<BwOutput> out =
        run_bw({"list", "items"}, {}, BwRunOptions{.time_limit = std::chrono::seconds(60)});
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(text(to_stderr ? out->stderr_bytes : out->stdout_bytes), prompt);
    // The child read zero bytes from standard input, so it could not sit waiting for input.
    EXPECT_EQ(fake.runs().at(0).stdin_bytes, 0U);
  }
}

TEST(RunBw, SuccessiveCallsOfOneRuleTakeSuccessiveResponses) {
  FakeBw fake;
  // Responses are taken in order, and the last one repeats: three calls give first, then, then.
  fake.add(testing::FakeBwRule{
      .args = {"status"},
      .responses = {FakeBwResponse{.out = "first"}, FakeBwResponse{.out = "then"}}});
  // Prefix match on "list", applying only when BW_SESSION is absent from the child's environment.
  fake.add(testing::FakeBwRule{
      .match = testing::FakeBwMatch::kPrefix,
      .args = {"list"},
      .env = {{"BW_SESSION", std::nullopt}},
      .responses = {FakeBwResponse{.err = "You are not logged in.", .exit_code = 1}}});
  // Catch-all rule for runs that no earlier rule matches, such as list with a session set.
  fake.add(testing::FakeBwRule{.match = testing::FakeBwMatch::kAny,
                               .responses = {FakeBwResponse{.out = "[]"}}});
  std::vector<std::string> outs;
  for (int i = 0; i < 3; ++i) outs.push_back(text(run_bw({"status"})->stdout_bytes));
  EXPECT_EQ(outs, (std::vector<std::string>{"first", "then", "then"}));
  EXPECT_EQ(run_bw({"list", "items"})->exit_code, 1);
  EXPECT_EQ(text(run_bw({"list", "items"}, {{"BW_SESSION", SecretString(std::string_view("tok"))}})
                     ->stdout_bytes),
            "[]");
  // The third logged run carries call number 3.
  EXPECT_EQ(fake.runs().at(2).call, 3);
}

}  // namespace
}  // namespace brisko
