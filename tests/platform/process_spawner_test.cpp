/*
 * Runs real programs through the system ProcessSpawner and checks both what the child sees and
 * what the parent gets back. The child must get exactly the given variables, /dev/null as input
 * and its own process group. Exit codes must come back with a signal death mapped to 128 plus the
 * signal number. Other tests cover start failures sorted by kind, search-path lookup, refused
 * arguments, time limits and the stop/resume switch. The helpers build a ProcessRequest with a
 * PATH-only environment and a ten-second limit. TempDir makes throwaway files with chosen
 * permissions, and is_running uses /proc to tell a live process from a zombie.
 */
#include "platform/process_spawner.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "fake_bw/fake_bw.hpp"

namespace brisko::platform {
namespace {

const ProcessSpawner& spawner() { return system_process_spawner(); }

// Wraps the value in a SecretString, the type ChildEnvVar carries for each value.
ChildEnvVar var(std::string name, std::string_view value) {
  return ChildEnvVar{std::move(name), SecretString(value)};
}

// Nothing is inherited, so a /bin/sh child still needs PATH to find sleep, cat and sed.
std::vector<ChildEnvVar> base_env() { return {var("PATH", "/usr/bin:/bin")}; }

// The default limit is ten seconds. Only the time-limit and stop tests build a request with a
// different one.
Result<ProcessResult, StartFailure> run(std::string program, std::vector<std::string> args,
                                        std::vector<ChildEnvVar> env = base_env()) {
  return spawner().run(ProcessRequest{std::move(program), std::move(args), std::move(env),
                                      std::chrono::seconds(10)});
}

Result<ProcessResult, StartFailure> sh(const std::string& script) {
  return run("/bin/sh", {"-c", script});
}

// A private folder removed at the end of the test.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer. It
    // returns the path of the folder it created.
    std::string pattern = (std::filesystem::temp_directory_path() / "brisko-spawn-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path file(const std::string& name, const std::string& content,
                             std::filesystem::perms perms) const {
    // The temporary stream is flushed and closed at the end of this statement, before the
    // permissions are changed.
    std::ofstream(path / name) << content;
    std::filesystem::permissions(path / name, perms);
    return path / name;
  }
};

// Running, and not merely a zombie waiting for a parent (an init that does not reap) to collect it.
bool is_running(long pid) {
  // Signal 0 only checks that the pid exists and can be signalled. A zombie passes this check too,
  // which is why its state is read from /proc.
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The state letter follows the closing parenthesis of the command name and a space, and
  // searching from the right copes with names that contain ')'. For example, in "123 (sh) Z 1" the
  // ')' is at index 7, so index 9 holds Z.
  const auto close = line.rfind(')');
  // A missing or short stat line counts as running, so the caller keeps waiting instead of passing
  // early.
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

constexpr auto kExecutable = std::filesystem::perms::owner_all;
constexpr auto kReadOnly = std::filesystem::perms::owner_read;

TEST(ProcessSpawner, ChildGetsExactlyTheGivenEnvironment) {
  // env prints its whole environment, so any inherited variable would appear as an extra line. The
  // value containing an equals sign and the empty value must come through exactly.
  auto result = run("/usr/bin/env", {}, {var("A", "1"), var("B", "two words=x"), var("EMPTY", "")});
  ASSERT_TRUE(result.ok()) << result.error().text;
  EXPECT_EQ(result->stdout_bytes.view(), "A=1\nB=two words=x\nEMPTY=\n");
}

TEST(ProcessSpawner, StandardInputIsTheNullDeviceAndChildLeadsItsOwnGroup) {
  auto result =
      sh("readlink /proc/self/fd/0; cat; read pid _ _ _ pgrp _ < /proc/$$/stat; "
         "[ \"$pid\" = \"$pgrp\" ] && echo own-group");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->stdout_bytes.view(), "/dev/null\nown-group\n");
}

TEST(ProcessSpawner, ExitCodesAndSignals) {
  struct Case {
    std::string script;
    std::int32_t exit_code;
  };
  // A signal death is reported as 128 plus the signal number: TERM (15) gives 143 and KILL (9)
  // gives 137.
  const Case cases[] = {{"exit 0", 0},
                        {"exit 3", 3},
                        {"exit 255", 255},
                        {"kill -TERM $$", 128 + 15},
                        {"kill -KILL $$", 128 + 9}};
  for (const Case& c : cases) {
    auto result = sh(c.script);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->exit_code, c.exit_code) << c.script;
    EXPECT_FALSE(result->timed_out);
  }
}

TEST(ProcessSpawner, IgnoredSigpipeIsNotHandedOn) {
  // SIGPIPE is ignored in this process only around the spawn, and the old action is put back
  // afterwards. This checks that the ignored disposition is not carried into the child.
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  // SigIgn is a hexadecimal mask in which bit n-1 stands for signal n.
  auto result = sh("sed -n 's/^SigIgn:\t//p' /proc/self/status");
  ::sigaction(SIGPIPE, &old, nullptr);
  ASSERT_TRUE(result.ok());
  // (glibc keeps its two internal signals, 32 and 33, ignored in a spawned child: not ours to set.)
  const unsigned long long ignored =
      std::stoull(std::string(result->stdout_bytes.view()), nullptr, 16);
  // With SIGPIPE at 13 on Linux, its bit is 1 << 12.
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0ULL) << std::hex << ignored;
}

TEST(ProcessSpawner, StartFailureKinds) {
  TempDir dir;
  const auto no_shebang = dir.file("plain-text", "echo hi\n", kExecutable);
  const auto not_executable = dir.file("read-only", "#!/bin/sh\n", kReadOnly);
  const auto bad_interpreter =
      dir.file("bad-interpreter", "#!/nonexistent/interpreter\n", kExecutable);
  struct Case {
    std::string program;
    StartFailureKind kind;
    int code;
    std::string text;
  };
  // Each case fixes the kind, the errno and its message. A missing file, a path through a plain
  // file and a missing interpreter are all not found. A file with no #! line is not executable. A
  // file without execute permission, a folder and an empty name are handled as listed.
  const Case cases[] = {
      {(dir.path / "absent").string(), StartFailureKind::kNotFound, ENOENT,
       "No such file or directory"},
      {(no_shebang / "below-a-file").string(), StartFailureKind::kNotFound, ENOTDIR,
       "Not a directory"},
      {bad_interpreter.string(), StartFailureKind::kNotFound, ENOENT, "No such file or directory"},
      {no_shebang.string(), StartFailureKind::kNotExecutable, ENOEXEC, "Exec format error"},
      {not_executable.string(), StartFailureKind::kOther, EACCES, "Permission denied"},
      {dir.path.string(), StartFailureKind::kOther, EACCES, "Permission denied"},
      {"", StartFailureKind::kNotFound, ENOENT, "No such file or directory"},
  };
  for (const Case& c : cases) {
    auto result = run(c.program, {});
    ASSERT_FALSE(result.ok()) << c.program;
    EXPECT_EQ(result.error().kind, c.kind) << c.program;
    EXPECT_EQ(result.error().code, c.code) << c.program;
    EXPECT_EQ(result.error().text, c.text) << c.program;
  }
}

TEST(ProcessSpawner, BareNamesFollowTheChildsSearchPath) {
  TempDir dir;
  std::filesystem::create_directory(dir.path / "first");
  std::filesystem::create_directory(dir.path / "second");
  dir.file("first/tool", "#!/bin/sh\necho first\n", kReadOnly);  // skipped, as execvp does
  dir.file("second/tool", "#!/bin/sh\necho second\n", kExecutable);
  dir.file("first/only-denied", "#!/bin/sh\n", kReadOnly);
  // The search order is a missing folder, then first with a non-executable tool, then second, then
  // /bin. The lookup must step past the first two and run second/tool.
  const std::string search = (dir.path / "missing").string() + ":" + (dir.path / "first").string() +
                             ":" + (dir.path / "second").string() + ":/bin";
  const std::vector<ChildEnvVar> env{var("PATH", search)};

  auto found = run("tool", {}, env);
  ASSERT_TRUE(found.ok()) << found.error().text;
  EXPECT_EQ(found->stdout_bytes.view(), "second\n");

  // When the only match for a bare name is a file that cannot be run, its EACCES is reported
  // instead of not found.
  auto denied = run("only-denied", {}, env);
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error().kind, StartFailureKind::kOther);
  EXPECT_EQ(denied.error().code, EACCES);

  auto nowhere = run("no-such-tool-anywhere", {}, env);
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error().kind, StartFailureKind::kNotFound);
}

TEST(ProcessSpawner, RefusesNulInArgumentsAndBadVariableNames) {
  // Arguments and variables reach the child as C strings, where an embedded NUL would cut the text
  // short, so the spawner must refuse them. A name with '=' or an empty name cannot be written as
  // NAME=value either.
  EXPECT_FALSE(run("/bin/echo", {std::string("a\0b", 3)}).ok());
  EXPECT_FALSE(run("/usr/bin/env", {}, {var("A=B", "x")}).ok());
  EXPECT_FALSE(run("/usr/bin/env", {}, {var("", "x")}).ok());
  EXPECT_FALSE(run("/usr/bin/env", {}, {var("A", std::string_view("x\0y", 3))}).ok());
}

TEST(ProcessSpawner, TimeLimitKillsTheWholeGroupPromptly) {
  const auto start = std::chrono::steady_clock::now();
  // The background sleep and the foreground sleep share the shell's group. The kill at 200 ms must
  // reach both, or the background sleep would hold the pipes open until it ends.
  auto result = spawner().run(ProcessRequest{"/bin/sh",
                                             {"-c", "sleep 30 & sleep 30; echo never"},
                                             base_env(),
                                             std::chrono::milliseconds(200)});
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result->timed_out);
  // A timed-out child is killed with SIGKILL, so its code is 128 + 9.
  EXPECT_EQ(result->exit_code, 128 + 9);
  // Promptly: well before the sleeps end, with room for a loaded 2-core machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(ProcessSpawner, ChildThatExitedIsNotTimedOutWhenSomethingItLeftHoldsThePipes) {
  // The shell exits at once; its background sleep keeps the output pipes open past the limit. The
  // limit leaves a loaded 2-core machine time to start the shell and see it exit.
  auto result = spawner().run(ProcessRequest{"/bin/sh",
                                             {"-c", "sleep 30 & echo done; exit 4"},
                                             base_env(),
                                             std::chrono::milliseconds(5000)});
  ASSERT_TRUE(result.ok());
  // The shell exited within the limit, so the run is not counted as timed out even though the
  // background sleep still holds the pipes. The exit code and output are the shell's.
  EXPECT_FALSE(result->timed_out);
  EXPECT_EQ(result->exit_code, 4);
  EXPECT_EQ(result->stdout_bytes.view(), "done\n");
}

// The program's exit: a run under way ends at once with everything it started, and no new run
// starts until the stop is lifted.
TEST(ProcessSpawner, StoppingEndsRunningChildrenAndRefusesNewOnes) {
  TempDir dir;
  const std::filesystem::path started = dir.path / "started";
  std::optional<Result<ProcessResult, StartFailure>> slow;
  // run blocks until the child ends, so the slow run goes on another thread while this one stops
  // it.
  std::thread runner([&] {
    slow.emplace(spawner().run(ProcessRequest{
        "/bin/sh",
        {"-c", "sleep 30 & echo $! > '" + started.string() + "'; sleep 30; echo never"},
        base_env(),
        std::chrono::seconds(60)}));
  });
  // Polls for up to 30 seconds until the file with the background sleep's pid appears, which shows
  // the child is running.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(started));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the pid's line is written
  long grandchild = 0;
  std::ifstream(started) >> grandchild;

  // Stopping must end the blocked run. The run attempted before resuming must be refused.
  stop_child_processes();
  runner.join();
  auto refused = run("/bin/echo", {"late"});
  resume_child_processes();

  ASSERT_TRUE(slow->ok());
  // The stopped run ends as killed by SIGKILL. It is not marked timed out, because its limit was
  // 60 seconds.
  EXPECT_EQ((*slow)->exit_code, 128 + 9);
  EXPECT_FALSE((*slow)->timed_out);
  EXPECT_EQ((*slow)->stdout_bytes.view(), "");
  ASSERT_GT(grandchild, 0);
  // The grandchild may take a moment to disappear after the kill, so this polls for up to 30
  // seconds.
  const auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (is_running(grandchild) && std::chrono::steady_clock::now() < gone_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(is_running(grandchild)) << "the group's other process lives on";
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, "the program is ending");
  // Once resume_child_processes has been called, new runs start again.
  auto again = run("/bin/echo", {"again"});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->stdout_bytes.view(), "again\n");
}

TEST(ProcessSpawner, RunsFromSeveralThreadsAtOnce) {
  // Six threads each run echo five times. Each thread's output must be its own number five times
  // over, so no run's output may land in another run's result.
  constexpr int kThreads = 6;
  constexpr int kRuns = 5;
  std::vector<std::string> outputs(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &outputs] {
      for (int i = 0; i < kRuns; ++i) {
        auto result = run("/bin/echo", {std::to_string(t)});
        outputs[static_cast<std::size_t>(t)] +=
            result.ok() ? std::string(result->stdout_bytes.view()) : "error";
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    std::string expected;
    for (int i = 0; i < kRuns; ++i) expected += std::to_string(t) + "\n";
    EXPECT_EQ(outputs[static_cast<std::size_t>(t)], expected);
  }
}

}  // namespace
}  // namespace brisko::platform
