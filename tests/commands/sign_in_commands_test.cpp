/*
 * Tests the commands that sign in and out through bw, driven by a FakeBw that matches exact
 * argument lists and records each run's arguments and environment. bw_unlock and bw_login try two
 * argument orders, with --raw first or second, and take the key from the first order that prints
 * one. The key lands in SessionState with the fixture's lifetime, and unlock also marks the auth
 * snapshot signed in. bw_login_apikey maps a region to a server URL, sets it with bw config
 * server, then signs in with client credentials passed in the environment. bw_logout and quit_app
 * clear the session and cache first.
 */
#include "commands/sign_in_commands.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/session_guard.hpp"
#include "commands/status_commands.hpp"
#include "fake_bw/fake_bw.hpp"
#include "session/auth_snapshot.hpp"
#include "session/session_token.hpp"
#include "shell_doubles/shell_doubles.hpp"

namespace brisko {
namespace {

using testing::FakeBw;
using testing::FakeBwResponse;
using testing::FakeBwRun;
using testing::RecordingEvents;
using testing::RecordingExit;
using Args = std::vector<std::string>;

const std::string kKey = "UnlockedKey0123456789abcdefABCDEF+/==";
const std::string kPassword = "correct horse battery staple";
const std::string kClientSecret = "client-secret-0123456789";

class SignInTest : public ::testing::Test {
 protected:
  // Every test starts with a filled cache so that a clear is visible.
  void SetUp() override { fill_cache(); }
  void fill_cache() {
    std::lock_guard lock(vault.mutex);
    vault.last_sync_unix = 1'700'000'000;
  }
  bool cache_filled() {
    std::lock_guard lock(vault.mutex);
    return vault.last_sync_unix.has_value();
  }
  std::optional<std::string> token() {
    auto held = current_session_token(session, vault, clock);
    return held ? std::optional<std::string>(std::string(held->view())) : std::nullopt;
  }
  // Reads ttl_seconds at call time, so a test may change it before calling.
  Result<SessionReply> unlock() {
    return bw_unlock(auth, session, clock, ttl_seconds, SecretString(kPassword));
  }

  FakeBw bw;
  // One day; the expected 86,400 and 1440 × 60 in replies both come from this value.
  std::uint64_t ttl_seconds = 86'400;
  SessionState session;
  VaultState vault;
  AuthSnapshotState auth;
  platform::ManualClock clock;
};

// The two unlock orders are tried in turn; the password is named through --passwordenv and
// supplied as BW_PASSWORD, never as an argument.
const Args kUnlock1 = {"--raw", "unlock", "--passwordenv", "BW_PASSWORD", "--nointeraction"};
const Args kUnlock2 = {"unlock", "--raw", "--passwordenv", "BW_PASSWORD", "--nointeraction"};

// Input is trimmed of blanks, including the no-break space U+00A0, compared without case, and must
// be exactly us, usa or eu; "u s" keeps its inner blank and fails.
TEST(RegionTest, UsAndEuWithBlanksAndCaseAsideNothingElse) {
  struct Case {
    const char* region;
    std::optional<std::string_view> url;
  };
  const Case cases[] = {
      {"us", kUsCloudServerUrl},
      {"USA", kUsCloudServerUrl},
      {"  uSa \t", kUsCloudServerUrl},
      {"\u00A0EU\n", kEuCloudServerUrl},
      {"eu", kEuCloudServerUrl},
      {"europe", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"u s", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(region_server_url(c.region), c.url) << c.region;
  EXPECT_NE(kUsCloudServerUrl, kEuCloudServerUrl);
  EXPECT_EQ(kUsCloudServerUrl.substr(0, 8), "https://");
}

TEST_F(SignInTest, UnlockReadsTheRawKeyFromTheFirstAttempt) {
  {
    // Preset as signed out with an email and server; unlock must flip signed_in but keep both.
    std::lock_guard lock(auth.mutex);
    auth.snapshot = AuthSnapshot{false, "a@example.com", "https://v.example"};
  }
  ttl_seconds = 14'400;
  bw.on(kUnlock1, {kKey + "\n"});
  const auto reply = unlock();
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(to_json(*reply).dump(), R"({"expires_in_sec":14400})");
  EXPECT_EQ(token(), kKey);
  const AuthSnapshot snapshot = read_auth_snapshot(auth);
  EXPECT_TRUE(snapshot.signed_in);
  EXPECT_EQ(snapshot.user_email, "a@example.com");
  EXPECT_EQ(snapshot.server_url, "https://v.example");
  const auto runs = bw.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].bw_env.at("BW_PASSWORD"), kPassword);

  // 14,400 seconds are 14,400,000 ms, so the key is gone exactly at expiry.
  clock.advance(std::chrono::milliseconds(14'400'000));
  EXPECT_EQ(token(), std::nullopt);
}

TEST_F(SignInTest, UnlockTriesTheSecondFormWhenTheFirstPrintsNoKey) {
  // The first form prints prose only, so the second form runs, and its key comes from standard
  // error as a shell assignment.
  bw.on(kUnlock1, {"Your vault is now unlocked!\n"});
  bw.on(kUnlock2, {"", "export BW_SESSION=\"" + kKey + "\"\n"});
  const auto reply = unlock();
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(reply->expires_in_sec, 1440u * 60u);
  EXPECT_EQ(token(), kKey);
  const auto runs = bw.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].args, kUnlock1);
  EXPECT_EQ(runs[1].args, kUnlock2);
  EXPECT_EQ(runs[1].bw_env.at("BW_PASSWORD"), kPassword);
}

TEST_F(SignInTest, FailedUnlockLeavesSessionAndSnapshot) {
  // A held OldToken with a 600-second lifetime must survive each failure below.
  store_session_token(session, SecretString(std::string_view("OldToken")), 600, clock);
  struct Case {
    std::vector<FakeBwResponse> responses;
    std::size_t runs;
    CommandError error;
  };
  // In case one, both forms print no key, so two runs end in kInvalidOutput. In case two, a
  // non-zero exit fails after one run even though stdout holds a key, and the message is standard
  // error with its trailing line break dropped.
  const Case cases[] = {
      {{{"Unlocked.\n"}},
       2,
       make_error(error_kind::kInvalidOutput, "bw unlock returned empty token")},
      {{{kKey, "Invalid master password.\n", 1}},
       1,
       make_error(error_kind::kFailed, "bw failed: Invalid master password.")},
  };
  for (const auto& c : cases) {
    FakeBw case_bw;
    // kAny lets both unlock forms hit the same response list.
    case_bw.add({testing::FakeBwMatch::kAny, {}, {}, c.responses});
    const auto reply = unlock();
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), c.error);
    EXPECT_EQ(case_bw.runs().size(), c.runs);
    EXPECT_EQ(token(), "OldToken");
    EXPECT_FALSE(read_auth_snapshot(auth).signed_in);
  }
}

TEST_F(SignInTest, LoginPassesTheTwoStepSwitchesAndTheSecondFormWithRawFirst) {
  set_auth_snapshot(auth, "before@example.com", std::nullopt);
  // The first form appends --raw after the password switches and before the two-step --method and
  // --code; the second form moves --raw to the front. bw_login takes no auth state, so the
  // snapshot is untouched.
  bw.on({"login", "a@example.com", "--passwordenv", "BW_PASSWORD", "--raw", "--method", "0",
         "--code", "123456"},
        {"You are logged in!\n"});
  bw.on({"--raw", "login", "a@example.com", "--passwordenv", "BW_PASSWORD", "--method", "0",
         "--code", "123456"},
        {kKey});
  const auto reply = bw_login(session, clock, ttl_seconds,
                              {"a@example.com", SecretString(kPassword), "0", "123456"});
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(reply->expires_in_sec, 86'400u);
  EXPECT_EQ(token(), kKey);
  EXPECT_EQ(read_auth_snapshot(auth).user_email, "before@example.com");  // not changed
  ASSERT_EQ(bw.runs().size(), 2u);
  for (const auto& run : bw.runs()) EXPECT_EQ(run.bw_env.at("BW_PASSWORD"), kPassword);
}

TEST_F(SignInTest, LoginWithoutKeyOrWithAnOptionLikeAddressFails) {
  // Without a method and code those switches are left out; both forms print "ok", which holds no
  // key, so two runs end in kInvalidOutput.
  bw.on({"login", "a@example.com", "--passwordenv", "BW_PASSWORD", "--raw"}, {"ok"});
  bw.on({"--raw", "login", "a@example.com", "--passwordenv", "BW_PASSWORD"}, {"", "ok"});
  auto reply =
      bw_login(session, clock, ttl_seconds, {"a@example.com", SecretString(kPassword), {}, {}});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), make_error(error_kind::kInvalidOutput, "bw login returned empty token"));
  EXPECT_EQ(bw.runs().size(), 2u);

  // An address beginning with "--" would look like a bw option, so it is refused as kInvalidInput
  // before any run.
  reply = bw_login(session, clock, ttl_seconds, {"--apikey", SecretString(kPassword), {}, {}});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().kind, error_kind::kInvalidInput);
  EXPECT_EQ(bw.runs().size(), 2u);  // nothing more ran
  EXPECT_EQ(token(), std::nullopt);
}

TEST_F(SignInTest, ApiKeySignInChoosesTheServerThenSignsInWithTheKeyInTheEnvironment) {
  // otherwise answers any unmatched arguments, covering both the server choice and the sign-in.
  bw.otherwise({"done\n"});
  ASSERT_TRUE(bw_login_apikey(auth, "  EU ", SecretString(std::string_view("user.client-id")),
                              SecretString(kClientSecret))
                  .ok());
  const auto runs = bw.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].args, (Args{"config", "server", std::string(kEuCloudServerUrl)}));
  // Client credentials must not reach the server-choice run.
  EXPECT_FALSE(runs[0].has_env("BW_CLIENTID"));
  EXPECT_FALSE(runs[0].has_env("BW_CLIENTSECRET"));
  EXPECT_EQ(runs[1].args, (Args{"login", "--apikey"}));
  EXPECT_EQ(runs[1].bw_env.at("BW_CLIENTID"), "user.client-id");
  EXPECT_EQ(runs[1].bw_env.at("BW_CLIENTSECRET"), kClientSecret);
  const AuthSnapshot snapshot = read_auth_snapshot(auth);
  EXPECT_TRUE(snapshot.signed_in);
  // API-key sign-in marks the snapshot signed in with no email and the chosen server, but it
  // yields no session key.
  EXPECT_EQ(snapshot.user_email, std::nullopt);
  EXPECT_EQ(snapshot.server_url, std::string(kEuCloudServerUrl));
  EXPECT_EQ(token(), std::nullopt);  // the vault stays locked until an unlock
}

TEST_F(SignInTest, ApiKeySignInRefusalsAndFailures) {
  const auto sign_in = [&](const char* region) {
    return bw_login_apikey(auth, region, SecretString(std::string_view("id")),
                           SecretString(kClientSecret));
  };
  // Empty and unknown regions are refused before any bw run.
  for (const char* region : {"", "europe"}) {
    const auto refused = sign_in(region);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              make_error(error_kind::kInvalidInput, "Unsupported region. Choose USA or EU."));
  }
  EXPECT_TRUE(bw.runs().empty());

  // The server choice exits with 1, so the sign-in run never starts and the message is standard
  // error with its line break dropped.
  bw.on({"config", "server", std::string(kUsCloudServerUrl)}, {"", "Logout required.\n", 1});
  auto failed = sign_in("us");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), make_error(error_kind::kFailed, "bw failed: Logout required."));
  EXPECT_EQ(bw.runs().size(), 1u);  // no sign-in run after a failed server choice

  // A fresh FakeBw answers this part: the server choice succeeds, the client-credential sign-in
  // exits with 1, and the snapshot stays signed out.
  FakeBw second;
  second.on({"config", "server", std::string(kUsCloudServerUrl)}, {"Saved setting `config`.\n"});
  second.on({"login", "--apikey"},
            {"", "client_id or client_secret is incorrect. Try again.\n", 1});
  failed = sign_in("usa");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message,
            "bw failed: client_id or client_secret is incorrect. Try again.");
  EXPECT_FALSE(read_auth_snapshot(auth).signed_in);
}

TEST_F(SignInTest, SignOutClearsTheSessionFirstEvenWhenBwFails) {
  store_session_token(session, SecretString(kKey), 600, clock);
  set_auth_snapshot(auth, "a@example.com", std::nullopt);
  RecordingEvents events;
  bw.on({"logout"}, {"", "You are not logged in.\n", 1});
  // Logout clears the token and cache before running bw, so a failed run still leaves no session;
  // the snapshot change and the event come only on success.
  const auto failed = bw_logout(session, vault, auth, events);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), make_error(error_kind::kFailed, "bw failed: You are not logged in."));
  EXPECT_EQ(token(), std::nullopt);
  EXPECT_FALSE(cache_filled());
  EXPECT_TRUE(read_auth_snapshot(auth).signed_in);  // kept on failure
  EXPECT_TRUE(events.sent().empty());
  EXPECT_FALSE(bw.runs().at(0).has_env("BW_SESSION"));
}

TEST_F(SignInTest, SignOutClearsTheSnapshotAndAnnouncesIt) {
  // Success clears the snapshot, sends bw-logged-out with null and still reports ok, whether or
  // not emit fails.
  for (const bool emit_fails : {false, true}) {
    set_auth_snapshot(auth, "a@example.com", std::nullopt);
    RecordingEvents events(emit_fails);
    FakeBw case_bw;
    case_bw.on({"logout"}, {"You have logged out.\n"});
    EXPECT_TRUE(bw_logout(session, vault, auth, events).ok());
    EXPECT_FALSE(read_auth_snapshot(auth).signed_in);
    EXPECT_EQ(events.sent(),
              (std::vector<std::pair<std::string, std::string>>{{"bw-logged-out", "null"}}));
  }
}

TEST_F(SignInTest, QuitForgetsTheSessionAndExitsThroughTheLoopOrAtOnce) {
  store_session_token(session, SecretString(kKey), 600, clock);
  // With true, the exit request reaches the event loop; quit_app asks for exit code 0 after
  // forgetting the session and cache.
  RecordingExit loop(true);
  EXPECT_TRUE(quit_app(session, vault, loop).ok());
  EXPECT_EQ(loop.requested, std::vector<int>{0});
  EXPECT_EQ(token(), std::nullopt);
  EXPECT_FALSE(cache_filled());

  // When the loop cannot take the request, exit code 0 is still recorded and quit_app throws
  // std::runtime_error.
  RecordingExit unreachable(false);
  EXPECT_THROW(static_cast<void>(quit_app(session, vault, unreachable)), std::runtime_error);
  EXPECT_EQ(unreachable.requested, std::vector<int>{0});
  EXPECT_TRUE(bw.runs().empty());
}

TEST_F(SignInTest, SecretsReachOnlyTheRunsThatNeedThemAndNeverAsArguments) {
  // Eight runs follow: first-form login 1, API-key sign-in 2, first-form unlock 1, then status,
  // sync, check and logout with 1 each.
  bw.on(kUnlock1, {kKey});
  bw.on({"login", "a@example.com", "--passwordenv", "BW_PASSWORD", "--raw"}, {kKey});
  bw.on({"status"}, {R"({"status":"unlocked"})"});
  bw.otherwise({"ok\n"});
  ASSERT_TRUE(
      bw_login(session, clock, ttl_seconds, {"a@example.com", SecretString(kPassword), {}, {}})
          .ok());
  ASSERT_TRUE(bw_login_apikey(auth, "us", SecretString(std::string_view("user.id")),
                              SecretString(kClientSecret))
                  .ok());
  ASSERT_TRUE(unlock().ok());
  ASSERT_TRUE(bw_status(session, vault, auth, clock).ok());
  ASSERT_TRUE(bw_sync(session, vault, clock).ok());
  ASSERT_TRUE(bw_check().ok());
  RecordingEvents events;
  ASSERT_TRUE(bw_logout(session, vault, auth, events).ok());

  const auto runs = bw.runs();
  ASSERT_EQ(runs.size(), 8u);
  for (const FakeBwRun& run : runs) {
    for (const std::string& arg : run.args) {
      for (const std::string& secret : {kKey, kPassword, kClientSecret}) {
        EXPECT_EQ(arg.find(secret), std::string::npos) << arg;
      }
    }
    // The step is the first argument unless --raw leads, in which case it is the second.
    const std::string step = run.args.at(0) == "--raw" ? run.args.at(1) : run.args.at(0);
    const bool apikey = run.args == Args{"login", "--apikey"};
    // BW_PASSWORD goes only to unlock and password login, client credentials only to API-key
    // login, and BW_SESSION only to status and sync, which run while the unlocked key is held.
    EXPECT_EQ(run.has_env("BW_PASSWORD"), step == "unlock" || (step == "login" && !apikey)) << step;
    EXPECT_EQ(run.has_env("BW_CLIENTSECRET"), apikey) << step;
    EXPECT_EQ(run.has_env("BW_CLIENTID"), apikey) << step;
    EXPECT_EQ(run.has_env("BW_SESSION"), step == "status" || step == "sync") << step;
  }
}

}  // namespace
}  // namespace brisko
