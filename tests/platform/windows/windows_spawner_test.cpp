// The Windows spawner against real programs under Wine: the fake bw (a console program) and the
// system's own cmd.exe.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "bw/bw_runner.hpp"
#include "core/text.hpp"
#include "fake_bw/fake_bw.hpp"
#include "platform/process_spawner.hpp"
#include "platform/windows/process_start_tries.hpp"
#include "windows_test_support.hpp"

namespace brisko::platform {
namespace {

using brisko::testing::FakeBw;
using brisko::testing::FakeBwResponse;
using brisko::testing::hostile_arguments;

// The fake bw's path as a string, since ProcessRequest takes the program as text.
std::string fake_bw_program() { return brisko::testing::fake_bw_program().string(); }

// Every test in this file starts real processes through the spawner returned by
// system_process_spawner().
const ProcessSpawner& spawner() { return system_process_spawner(); }

// Runs the program with the environment bw_environment({}) builds. The default 60-second limit is
// only shortened by the time-limit test.
Result<ProcessResult, StartFailure> run(
    const std::string& program, const std::vector<std::string>& args,
    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  return spawner().run(ProcessRequest{program, args, bw_environment({}), limit});
}

Result<ProcessResult, StartFailure> run_through_cmd(const std::string& program,
                                                    const std::vector<std::string>& args) {
  // interpreter_command refuses arguments no cmd line can carry; that refusal is returned as a
  // start failure with the same error.
  auto command = spawner().interpreter_command(program, args);
  if (!command) return Failure{command.error()};
  // The flag comes from the command itself, so the run uses the last argument exactly as
  // interpreter_command built it for cmd.
  return spawner().run(ProcessRequest{command->program, command->args, bw_environment({}),
                                      std::chrono::seconds(60), command->last_arg_verbatim});
}

// Each hostile argument must come out unchanged both from a direct start and from a start through
// cmd.exe.
TEST(WindowsSpawner, HostileArgumentsReachTheProgramUnchangedDirectlyAndThroughCmd) {
  FakeBw fake;
  fake.otherwise(FakeBwResponse{"answer\n"});
  auto direct = run(fake_bw_program(), hostile_arguments());
  ASSERT_TRUE(direct.ok()) << direct.error().text;
  auto through_cmd = run_through_cmd(fake_bw_program(), hostile_arguments());
  ASSERT_TRUE(through_cmd.ok()) << through_cmd.error().text;

  // Nothing but the program ran: no echo of an injected command, no cmd complaint.
  for (const ProcessResult* result : {&direct.value(), &through_cmd.value()}) {
    // The output must be exactly the fake's answer: an injected "echo INJECTED" that ran would add
    // text here.
    EXPECT_EQ(result->stdout_bytes.view(), "answer\n");
    EXPECT_EQ(result->stderr_bytes.view(), "");
    EXPECT_EQ(result->exit_code, 0);
  }
  const auto runs = fake.runs();
  // The fake records every start, one direct and one through cmd.
  ASSERT_EQ(runs.size(), 2U);
  for (const auto& one_run : runs) {
    // Counts are compared first, so a split argument (such as "two words") or a dropped empty one
    // fails before the per-index check.
    ASSERT_EQ(one_run.args.size(), hostile_arguments().size());
    for (std::size_t i = 0; i < one_run.args.size(); ++i) {
      EXPECT_EQ(one_run.args[i], hostile_arguments()[i]) << "argument " << i;
    }
  }
}

TEST(WindowsSpawner, CmdGetsItsSwitchesAndRefusesWhatNoCommandLineCarries) {
  auto command = spawner().interpreter_command("bw.cmd", {"a b"});
  ASSERT_TRUE(command.ok());
  // Only the trailing "\cmd.exe" is checked, in any letter case, so the folder cmd sits in does
  // not matter.
  EXPECT_TRUE(ends_with_ignore_ascii_case(command->program, "\\cmd.exe")) << command->program;
  // /D skips cmd's AutoRun commands, /V:OFF keeps !PATH! from being expanded, and /C runs one line
  // and exits. The line is each part quoted, wrapped in one more pair of quotes that cmd strips.
  EXPECT_EQ(command->args, (std::vector<std::string>{"/D", "/V:OFF", "/C", R"(""bw.cmd" "a b"")"}));
  EXPECT_TRUE(command->last_arg_verbatim);
  // A carriage return or line feed cannot travel inside one cmd command line, so the command is
  // refused.
  for (const char* bad : {"a\nb", "a\rb"}) {
    EXPECT_FALSE(spawner().interpreter_command("bw.cmd", {bad}).ok()) << bad;
  }
  // 9000 characters exceed cmd's well-known 8191-character limit for a command line.
  EXPECT_FALSE(spawner().interpreter_command("bw.cmd", {std::string(9000, 'x')}).ok());
}

TEST(WindowsSpawner, ExitCodesStandardInputAndLargeOutputsOnBothPipes) {
  FakeBw fake;
  fake.on({"exit"}, FakeBwResponse{"", "", 3});
  // Each pipe gets 4096 bytes written 2048 times, which is 8 MiB, checked below as 8U << 20.
  // Filling both pipes at once means the spawner must drain them together, or both sides could
  // stall on a full pipe.
  fake.on({"big"}, FakeBwResponse{.out = std::string(4096, 'o'),
                                  .err = std::string(4096, 'e'),
                                  .exit_code = 0,
                                  .out_repeat = 2048,
                                  .err_repeat = 2048});
  fake.on({"prompt"}, FakeBwResponse{.prompt = "Master password: "});
  // The status is cast to int because that is the response's field type; it is compared back as
  // unsigned below so the high bit survives.
  fake.on({"crash"}, FakeBwResponse{.exit_code = static_cast<int>(0xC0000005)});

  auto exited = run(fake_bw_program(), {"exit"});
  ASSERT_TRUE(exited.ok());
  EXPECT_EQ(exited->exit_code, 3);

  auto big = run(fake_bw_program(), {"big"});
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->stdout_bytes.size(), 8U << 20);
  EXPECT_EQ(big->stderr_bytes.size(), 8U << 20);

  auto prompted = run(fake_bw_program(), {"prompt"});
  ASSERT_TRUE(prompted.ok());
  EXPECT_EQ(prompted->stdout_bytes.view(), "Master password: ");
  // Index 2 is the prompt run, after the "exit" and "big" runs.
  EXPECT_EQ(fake.runs().at(2).stdin_bytes, 0U);  // NUL: the read ends at once

  auto crashed = run(fake_bw_program(), {"crash"});
  ASSERT_TRUE(crashed.ok());
  EXPECT_EQ(static_cast<std::uint32_t>(crashed->exit_code), 0xC0000005U);
}

TEST(WindowsSpawner, EnvironmentIsExactlyTheGivenPairsWithNamesComparedWithoutCase) {
  FakeBw fake;
  fake.otherwise(FakeBwResponse{});
  std::vector<ChildEnvVar> env = bw_environment({});
  // Two names that differ only in letter case; exactly one of them may reach the child. Which
  // value wins is not checked.
  env.push_back(ChildEnvVar{"Brisko_Case", SecretString(std::string_view("first"))});
  env.push_back(ChildEnvVar{"BRISKO_CASE", SecretString(std::string_view("second"))});
  // The value holds UTF-8 and an '=' and must arrive byte for byte; only names may not contain
  // '='.
  env.push_back(ChildEnvVar{"BW_TEXT", SecretString(std::string_view("caf\xc3\xa9 = x"))});
  auto result = spawner().run(ProcessRequest{fake_bw_program(), {}, env, std::chrono::seconds(60)});
  ASSERT_TRUE(result.ok()) << result.error().text;
  const auto runs = fake.runs();
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_EQ(runs[0].bw_env.at("BW_TEXT"), "caf\xc3\xa9 = x");
  EXPECT_EQ(std::count_if(
                runs[0].env_names.begin(), runs[0].env_names.end(),
                [](const std::string& n) { return equals_ignore_ascii_case(n, "BRISKO_CASE"); }),
            1);
  EXPECT_TRUE(runs[0].has_env("BRISKO_CASE"));

  env.push_back(ChildEnvVar{"A=B", SecretString(std::string_view("x"))});
  // A name containing '=' makes the whole request fail, rather than that pair being dropped.
  EXPECT_FALSE(spawner().run(ProcessRequest{fake_bw_program(), {}, env, {}}).ok());
}

// If the pid cannot be opened, it counts as gone. Otherwise the helper waits up to 10 seconds for
// the process to end.
bool process_gone(long pid) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return true;
  const bool gone = ::WaitForSingleObject(process, 10'000) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return gone;
}

// The child would wait 120 seconds and its grandchild sleep 120 seconds. The 3-second limit must
// end both and return well inside 60 seconds.
TEST(WindowsSpawner, TimeLimitEndsTheChildAndWhatItStarted) {
  FakeBw fake;
  fake.otherwise(FakeBwResponse{.delay_ms = 120'000, .grandchild_sleep_ms = 120'000});
  const auto started = std::chrono::steady_clock::now();
  auto result = run(fake_bw_program(), {"sync"}, std::chrono::milliseconds(3000));
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result->timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  const auto runs = fake.runs();
  ASSERT_EQ(runs.size(), 1U);
  // A nonzero grandchild pid proves the fake started the grandchild before it was ended.
  ASSERT_NE(runs[0].grandchild_pid, 0);
  EXPECT_TRUE(process_gone(runs[0].pid));
  EXPECT_TRUE(process_gone(runs[0].grandchild_pid));
}

TEST(WindowsSpawner, StartFailuresCarryTheSystemCode) {
  FakeBw fake;
  // The file has an .exe name but text content, so the system refuses it as a program.
  const std::filesystem::path text_exe = fake.dir() / "text.exe";
  std::ofstream(text_exe) << "not a program\r\n";
  // The upper-case extension checks that a launcher script is recognized regardless of letter
  // case.
  const std::filesystem::path script = fake.dir() / "launcher.CMD";
  std::ofstream(script) << "@echo should not run\r\n";
  struct Case {
    std::string program;
    StartFailureKind kind;
    int code;
  };
  // A bare name is searched for and reported as a missing file. A path into a missing folder
  // reports ERROR_PATH_NOT_FOUND instead.
  const Case cases[] = {
      {"brisko-no-such-program", StartFailureKind::kNotFound, ERROR_FILE_NOT_FOUND},
      {(fake.dir() / "missing.exe").string(), StartFailureKind::kNotFound, ERROR_FILE_NOT_FOUND},
      {(fake.dir() / "no-folder" / "bw.exe").string(), StartFailureKind::kNotFound,
       ERROR_PATH_NOT_FOUND},
      {text_exe.string(), StartFailureKind::kNotExecutable, ERROR_BAD_EXE_FORMAT},
      // A launcher script is never started directly: only the interpreter quoting keeps cmd from
      // reading its arguments.
      {script.string(), StartFailureKind::kNotExecutable, ERROR_BAD_EXE_FORMAT},
  };
  for (const Case& c : cases) {
    auto result = run(c.program, {});
    ASSERT_FALSE(result.ok()) << c.program;
    EXPECT_EQ(result.error().kind, c.kind) << c.program;
    EXPECT_EQ(result.error().code, c.code) << c.program;
    EXPECT_FALSE(result.error().text.empty());
  }
}

// A start whose new process died in its own start-up (Wine's ERROR_INTERNAL_ERROR) is tried again,
// a few times at most; any other failure is the answer at once.
TEST(WindowsSpawner, AStartThatDiedInItsOwnStartUpIsTriedAgain) {
  // Zero serves both as "started" and as "no error" in the case table.
  constexpr DWORD kStarted = 0;
  struct Case {
    std::vector<DWORD> outcomes;  // of the successive CreateProcessW calls
    bool created;
    std::size_t calls;
    DWORD error;  // of a failure
  };
  // At most three tries are made: with three internal errors in a row, the fourth outcome is never
  // used and the last error is returned. Any other error stops at once, even after one internal
  // error.
  const Case cases[] = {
      {{kStarted}, true, 1, 0},
      {{ERROR_INTERNAL_ERROR, kStarted}, true, 2, 0},
      {{ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR, kStarted}, true, 3, 0},
      {{ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR, kStarted},
       false,
       3,
       ERROR_INTERNAL_ERROR},
      {{ERROR_FILE_NOT_FOUND, kStarted}, false, 1, ERROR_FILE_NOT_FOUND},
      {{ERROR_INTERNAL_ERROR, ERROR_ACCESS_DENIED, kStarted}, false, 2, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    std::size_t calls = 0;
    DWORD error = 0;
    // The lambda takes CreateProcessW's place. It sets the thread's last error and reports success
    // only for zero, so the returned error can only come from reading the last error after each
    // failed call.
    const bool created = windows::create_process_with_tries(
        [&] {
          // at() throws if a try is made beyond the listed outcomes, so an extra try fails the
          // test.
          const DWORD outcome = c.outcomes.at(calls++);
          ::SetLastError(outcome);
          return outcome == kStarted;
        },
        error);
    EXPECT_EQ(created, c.created) << c.outcomes.size();
    EXPECT_EQ(calls, c.calls) << c.outcomes.size();
    // The error is compared only on failure; after a success its value is not checked.
    if (!c.created) {
      EXPECT_EQ(error, c.error) << c.outcomes.size();
    }
  }
}

}  // namespace
}  // namespace brisko::platform
