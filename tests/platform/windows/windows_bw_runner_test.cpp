// The runner's launcher names on Windows: npm installs `bw` as bw.cmd (a cmd script that starts
// node); a packaged CLI is bw.exe.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bw/bw_runner.hpp"
#include "core/text.hpp"
#include "fake_bw/fake_bw.hpp"
#include "platform/environment.hpp"
#include "windows_test_support.hpp"

namespace brisko {
namespace {

using testing::FakeBw;
using testing::FakeBwResponse;
using testing::hostile_arguments;
using testing::ScopedEnv;

// A launcher like npm's: it hands its arguments on with %*.
std::filesystem::path write_cmd_launcher(const std::filesystem::path& at) {
  std::ofstream(at, std::ios::binary)
      << "@\"" << testing::fake_bw_program().string() << "\" %*\r\n";
  return at;
}

// The folder first on the search path for the scope.
class SearchPathFirst {
 public:
  explicit SearchPathFirst(const std::filesystem::path& folder)
      : path_("PATH", folder.string() + ";" + platform::read_env("PATH").value.value_or("")) {}

 private:
  ScopedEnv path_;
};

BwRunOptions no_fixed_locations() {
  BwRunOptions options;
  options.fixed_locations = std::vector<std::string>{};
  return options;
}

// The arguments pass two readers here: cmd's /C line, and the script's own line after %* is put
// in. Wine's cmd reads the text %* brings in for %NAME% again (and a batch file drops undefined
// names), which Windows' cmd does not; so the elements with a percent sign reach a script only
// on Windows, and through cmd straight to a program everywhere (WindowsSpawner).
std::vector<std::string> arguments_for_scripts() {
  std::vector<std::string> args;
  for (const std::string& arg : hostile_arguments()) {
    if (arg.find('%') == std::string::npos) args.push_back(arg);
  }
  return args;
}

TEST(WindowsRunBw, CmdScriptRunsThroughTheInterpreterWithEveryArgumentIntact) {
  FakeBw fake;
  fake.otherwise(FakeBwResponse{"{}", "", 0});
  ScopedEnv bw_path("BRISKO_BW_PATH", write_cmd_launcher(fake.dir() / "BW.CMD").string());
  auto out =
      run_bw(arguments_for_scripts(), {{"BW_SESSION", SecretString(std::string_view("s%PATH%"))}},
             no_fixed_locations());
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(out->exit_code, 0);
  EXPECT_EQ(out->stdout_bytes.view(), "{}");
  const auto runs = fake.runs();
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_EQ(runs[0].args, arguments_for_scripts());
  EXPECT_EQ(runs[0].bw_env.at("BW_SESSION"), "s%PATH%");
}

TEST(WindowsRunBw, SecretVariablesAreDroppedWhateverTheirCase) {
  FakeBw fake;
  fake.otherwise(FakeBwResponse{});
  ScopedEnv session("bw_Session", "inherited-session");
  ScopedEnv password("Bw_Password", "inherited-password");
  ASSERT_TRUE(run_bw({"--version"}, {}, no_fixed_locations()).ok());
  const auto runs = fake.runs();
  ASSERT_EQ(runs.size(), 1U);
  for (const std::string& name : runs[0].env_names) {
    EXPECT_FALSE(equals_ignore_ascii_case(name, "BW_SESSION")) << name;
    EXPECT_FALSE(equals_ignore_ascii_case(name, "BW_PASSWORD")) << name;
  }
}

TEST(WindowsRunBw, BareNameFindsTheCmdScriptOrTheExecutable) {
  struct Case {
    bool with_cmd;
    bool with_exe;
    const char* ran;  // the file name the fake was started as, or none
  };
  const Case cases[] = {
      {true, false, "bw.cmd"},
      {false, true, "bw.exe"},
      {true, true, "bw.exe"},  // "bw" itself is bw.exe to CreateProcessW: the first attempt
      {false, false, nullptr},
  };
  for (const Case& c : cases) {
    FakeBw fake;
    fake.otherwise(FakeBwResponse{"ok"});
    const std::filesystem::path folder = fake.dir() / "bin";
    std::filesystem::create_directory(folder);
    if (c.with_cmd) write_cmd_launcher(folder / "bw.cmd");
    std::filesystem::path exe;
    if (c.with_exe) {
      exe = folder / "bw.exe";
      std::filesystem::copy_file(testing::fake_bw_program(), exe);
    }
    SearchPathFirst search(folder);
    ScopedEnv bw_path("BRISKO_BW_PATH", "bw");
    auto out = run_bw({"status"}, {}, no_fixed_locations());
    if (c.ran == nullptr) {
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.error(), make_error("missing", "Bitwarden CLI (bw) not found in PATH"));
      EXPECT_TRUE(fake.runs().empty());
      continue;
    }
    ASSERT_TRUE(out.ok()) << c.ran << ": " << out.error().message;
    EXPECT_EQ(out->stdout_bytes.view(), "ok") << c.ran;
    const auto runs = fake.runs();
    ASSERT_EQ(runs.size(), 1U) << c.ran;
    EXPECT_EQ(runs[0].args, std::vector<std::string>{"status"});
    // The script starts the fake under its own name; the executable is the copy.
    const std::string expected_argv0 =
        c.with_exe ? std::string("bw") : testing::fake_bw_program().string();
    EXPECT_TRUE(ends_with_ignore_ascii_case(runs[0].argv0, expected_argv0))
        << c.ran << ": " << runs[0].argv0;
  }
}

TEST(WindowsRunBw, MissingExeGivesMissingAndAStartedInterpreterCountsAsStarted) {
  FakeBw fake;
  {
    ScopedEnv bw_path("BRISKO_BW_PATH", (fake.dir() / "missing.exe").string());
    auto out = run_bw({"status"}, {}, no_fixed_locations());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind, "missing");
  }
  {
    // A launcher whose program is gone: cmd starts, complains and exits non-zero; that is the
    // run's output, not a start failure.
    const std::filesystem::path launcher = fake.dir() / "broken.cmd";
    std::ofstream(launcher, std::ios::binary)
        << "@\"" << (fake.dir() / "gone.exe").string() << "\" %*\r\n";
    ScopedEnv bw_path("BRISKO_BW_PATH", launcher.string());
    auto out = run_bw({"status"}, {}, no_fixed_locations());
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_NE(out->exit_code, 0);
    EXPECT_TRUE(bw_exit_failure(*out).has_value());
  }
}

}  // namespace
}  // namespace brisko
