// What the system relies on from the real Bitwarden CLI, through the runner. Started by
// run_contract.sh inside a private network namespace, with BRISKO_BW_PATH naming the pinned CLI.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "bw/bw_runner.hpp"
#include "core/text.hpp"
#include "fake_bw/fake_bw.hpp"
#include "platform/environment.hpp"

namespace brisko {
namespace {

constexpr std::string_view kPinnedVersion = BRISKO_PINNED_BW_VERSION;  // scripts/bw-cli
constexpr auto kLimit = std::chrono::seconds(60);

BwRunOptions options() { return BwRunOptions{.time_limit = kLimit}; }

std::string work_dir() { return platform::read_env("BRISKO_BW_CONTRACT_WORK").value.value_or(""); }

TEST(BwContract, RunsInsideAPrivateNetworkNamespaceWithOnlyLoopback) {
  ASSERT_NE(work_dir(), "") << "start this binary through run_contract.sh";
  std::ifstream dev("/proc/net/dev");
  std::string line;
  std::vector<std::string> interfaces;
  while (std::getline(dev, line)) {
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos)
      interfaces.emplace_back(trim_unicode(std::string_view(line).substr(0, colon)));
  }
  EXPECT_EQ(interfaces, std::vector<std::string>{"lo"});
}

TEST(BwContract, FirstRunInAnEmptyDataFolderStillAnswers) {
  // The first run writes "Could not find dir ...; creating it instead." lines to standard error.
  testing::ScopedEnv data("BITWARDENCLI_APPDATA_DIR", work_dir() + "/first-run");
  Result<BwOutput> out = run_bw({"status"}, {}, options());
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(out->exit_code, 0);
  EXPECT_EQ(bw_exit_failure(*out), std::nullopt);
  EXPECT_NE(out->stderr_bytes.view().find("creating it instead."), std::string_view::npos)
      << out->stderr_bytes.view();
  EXPECT_TRUE(nlohmann::json::parse(out->stdout_bytes.view()).is_object());
}

TEST(BwContract, VersionIsTheTrimmedStandardOutput) {
  Result<BwOutput> out = run_bw({"--version"}, {}, options());
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(bw_exit_failure(*out), std::nullopt);
  EXPECT_EQ(trim_unicode(decode_utf8_lossy(out->stdout_bytes.view())), kPinnedVersion);
}

TEST(BwContract, StatusLoggedOutIsOneJsonObject) {
  Result<BwOutput> out = run_bw({"status"}, {}, options());
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(out->exit_code, 0);
  EXPECT_EQ(
      nlohmann::json::parse(out->stdout_bytes.view()),
      nlohmann::json::parse(R"({"serverUrl":null,"lastSync":null,"status":"unauthenticated"})"));
}

TEST(BwContract, StepsThatNeedAnAccountFailLoggedOut) {
  const std::vector<BwEnvPair> password{
      {"BW_PASSWORD", SecretString(std::string_view("not the password"))}};
  struct Case {
    std::vector<std::string> args;
    std::vector<BwEnvPair> env;
  };
  const std::vector<Case> cases = {
      {{"list", "items"}, {}},
      {{"sync"}, {}},
      {{"--raw", "unlock", "--passwordenv", "BW_PASSWORD", "--nointeraction"}, password},
      {{"unlock", "--raw", "--passwordenv", "BW_PASSWORD", "--nointeraction"}, password},
      {{"logout"}, {}},
  };
  for (const Case& c : cases) {
    Result<BwOutput> out = run_bw(c.args, c.env, options());
    ASSERT_TRUE(out.ok()) << c.args[0] << ": " << out.error().message;
    EXPECT_EQ(out->exit_code, 1) << c.args[0];
    EXPECT_EQ(bw_exit_failure(*out), make_error("failed", "bw failed: You are not logged in."))
        << c.args[0];
  }
}

// Why every run gets BW_NOINTERACTION=true: without it the CLI asks on its empty standard input
// and then exits 0, so a missing API key (or a locked vault) would pass for success.
TEST(BwContract, NoInteractionTurnsAPromptIntoAFailure) {
  Result<BwOutput> out = run_bw({"login", "--apikey"}, {}, options());
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_NE(out->exit_code, 0);
  EXPECT_EQ(bw_exit_failure(*out), make_error("failed", "bw failed: client_id is required."));

  // The same run without the variable: a prompt (on standard error when no terminal is attached),
  // a blank standard output, and exit code 0.
  std::vector<platform::ChildEnvVar> env;
  for (platform::ChildEnvVar& var : bw_environment({})) {
    if (var.name != "BW_NOINTERACTION") env.push_back(std::move(var));
  }
  auto plain = platform::system_process_spawner().run(
      platform::ProcessRequest{locate_bw(), {"login", "--apikey"}, std::move(env), kLimit});
  ASSERT_TRUE(plain.ok()) << plain.error().text;
  EXPECT_EQ(plain->exit_code, 0);
  EXPECT_EQ(trim_unicode(plain->stdout_bytes.view()), "");
  EXPECT_NE(plain->stderr_bytes.view().find("? client_id:"), std::string_view::npos)
      << plain->stderr_bytes.view();
}

}  // namespace
}  // namespace brisko
