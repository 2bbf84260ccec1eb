/*
 * Exercises the status, sync and version commands against a scripted fake bw. The read_bw_status
 * and run_bw_sync helpers only run the CLI and turn its output or failure into an error. bw_status
 * and bw_sync also take the held session token from SessionState, and bw_status decides whether
 * the VaultState cache survives and updates the AuthSnapshotState. The fixture seeds a sync time,
 * so each test can see whether a command emptied the cache.
 */
#include "commands/status_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "commands/session_guard.hpp"
#include "fake_bw/fake_bw.hpp"
#include "session/auth_snapshot.hpp"
#include "session/session_token.hpp"

namespace brisko {
namespace {

using testing::FakeBw;
using testing::FakeBwResponse;
using testing::ScopedEnv;

const std::string kToken = "SessionToken0123456789abcdefABCDEF+/==";

class BwStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard lock(vault.mutex);
    // A present last_sync_unix stands for a filled cache; cache_filled reports whether a command
    // has since cleared it.
    vault.last_sync_unix = 1'700'000'000;  // something to clear
  }
  bool cache_filled() {
    std::lock_guard lock(vault.mutex);
    return vault.last_sync_unix.has_value();
  }
  // The token is valid for 3600 seconds on the manual clock, so advancing the clock by one hour
  // makes it count as expired.
  void hold_token() { store_session_token(session, SecretString(kToken), 3600, clock); }

  FakeBw bw;
  SessionState session;
  VaultState vault;
  AuthSnapshotState auth;
  platform::ManualClock clock;
};

TEST_F(BwStatusTest, StatusHandsOverTheTokenOnlyWhenOneIsHeld) {
  bw.on({"status"}, {R"({"status":"unlocked"})"});
  // Without a token the run must not see BW_SESSION at all, not even an empty one; with one, the
  // variable carries the token text unchanged.
  ASSERT_TRUE(read_bw_status(std::nullopt).ok());
  ASSERT_TRUE(read_bw_status(SecretString(kToken)).ok());
  const auto runs = bw.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_FALSE(runs[0].has_env("BW_SESSION"));
  EXPECT_EQ(runs[1].bw_env.at("BW_SESSION"), kToken);
  for (const auto& run : runs) EXPECT_EQ(run.args, std::vector<std::string>{"status"});
}

TEST_F(BwStatusTest, StatusFailuresComeBackAsTheRunnersErrors) {
  // The response fields are standard output, standard error and exit code; the error message keeps
  // standard error with its trailing newline trimmed.
  bw.on({"status"}, {"", "You are not logged in.\n", 1});
  auto failed = read_bw_status(std::nullopt);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), make_error(error_kind::kFailed, "bw failed: You are not logged in."));

  // Pointing the runner at a path that does not exist turns a start failure into kMissing rather
  // than kFailed.
  const ScopedEnv missing("BRISKO_BW_PATH", (bw.dir() / "no-such-bw").string());
  auto not_started = read_bw_status(std::nullopt);
  ASSERT_FALSE(not_started.ok());
  EXPECT_EQ(not_started.error(),
            make_error(error_kind::kMissing, "Bitwarden CLI (bw) not found in PATH"));
}

TEST_F(BwStatusTest, CommandClearsTheCacheUnlessUnlockedAndKeepsTheSession) {
  struct Case {
    std::string out;
    std::string reply;
    bool cache_kept;
    AuthSnapshot snapshot;
  };
  // The status text is echoed as given, case included, and a non-string value or a non-object
  // output becomes "unknown". Only "unlocked", matched without regard to case, keeps the cache,
  // and only "unauthenticated" marks the snapshot signed out. The reply renames the camelCase
  // fields and writes null for absent ones.
  const Case cases[] = {
      {R"({"status":"locked","userEmail":"a@example.com"})",
       R"({"status":"locked","user_email":"a@example.com","server_url":null})",
       false,
       {true, "a@example.com", std::nullopt}},
      {R"({"status":"UNLOCKED","userEmail":"a@example.com","serverUrl":"https://v.example"})",
       R"({"status":"UNLOCKED","user_email":"a@example.com","server_url":"https://v.example"})",
       true,
       {true, "a@example.com", "https://v.example"}},
      {R"({"status":""})",
       R"({"status":"","user_email":null,"server_url":null})",
       false,
       {true, std::nullopt, std::nullopt}},
      {R"({"status":5})",
       R"({"status":"unknown","user_email":null,"server_url":null})",
       false,
       {true, std::nullopt, std::nullopt}},
      {R"([])",
       R"({"status":"unknown","user_email":null,"server_url":null})",
       false,
       {true, std::nullopt, std::nullopt}},
      {R"({"status":"unauthenticated","serverUrl":null})",
       R"({"status":"unauthenticated","user_email":null,"server_url":null})",
       false,
       {false, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    // SetUp is rerun so every case starts with a filled cache, since an earlier case may have
    // cleared it.
    SetUp();
    hold_token();
    // Each case gets a fake of its own, so exactly one run is counted for it.
    FakeBw case_bw;
    case_bw.on({"status"}, {c.out});
    const auto reply = bw_status(session, vault, auth, clock);
    ASSERT_TRUE(reply.ok()) << c.out;
    EXPECT_EQ(to_json(*reply).dump(), c.reply);
    EXPECT_EQ(cache_filled(), c.cache_kept) << c.out;
    // Whatever the status, the command clears only the cache and never drops the held token.
    EXPECT_TRUE(current_session_token(session, vault, clock).has_value()) << c.out;
    const AuthSnapshot snapshot = read_auth_snapshot(auth);
    EXPECT_EQ(snapshot.signed_in, c.snapshot.signed_in) << c.out;
    EXPECT_EQ(snapshot.user_email, c.snapshot.user_email) << c.out;
    EXPECT_EQ(snapshot.server_url, c.snapshot.server_url) << c.out;
    ASSERT_EQ(case_bw.runs().size(), 1u);
    EXPECT_EQ(case_bw.runs()[0].bw_env.at("BW_SESSION"), kToken);
  }
}

TEST_F(BwStatusTest, CommandErrorChangesNothing) {
  set_auth_snapshot(auth, "a@example.com", "https://v.example");
  // Trailing text after the JSON object makes the output invalid, and a failed command leaves both
  // the cache and the snapshot as they were.
  bw.on({"status"}, {R"({"status":"locked"} and more)"});
  const auto reply = bw_status(session, vault, auth, clock);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().kind, error_kind::kInvalidOutput);
  EXPECT_TRUE(cache_filled());
  EXPECT_EQ(read_auth_snapshot(auth).user_email, "a@example.com");
}

TEST_F(BwStatusTest, CommandWithAnExpiredTokenRunsWithoutIt) {
  hold_token();
  // Exactly the token's lifetime has passed, which already counts as expired: the lookup drops the
  // token, empties the cache, and bw runs without BW_SESSION.
  clock.advance(std::chrono::hours(1));
  bw.on({"status"}, {R"({"status":"unlocked"})"});
  ASSERT_TRUE(bw_status(session, vault, auth, clock).ok());
  ASSERT_EQ(bw.runs().size(), 1u);
  EXPECT_FALSE(bw.runs()[0].has_env("BW_SESSION"));
  EXPECT_FALSE(cache_filled());  // emptied by the expiry, although the status is unlocked
}

TEST_F(BwStatusTest, SyncFailureCarriesExitCodeAndBothStreamsUnfiltered) {
  struct Case {
    FakeBwResponse response;
    std::string message;
  };
  // The message holds the exit code and both streams with only their trailing whitespace trimmed;
  // the blank line and the node warning inside standard error are kept.
  const Case cases[] = {
      {{"Syncing failed.\n", "", 1}, "bw sync failed (exit_code=1) stdout=Syncing failed. stderr="},
      {{"", "(node:7) Warning: noise\n\nFetchError: ECONNREFUSED\r\n", 2},
       "bw sync failed (exit_code=2) stdout= stderr=(node:7) Warning: noise\n\nFetchError: "
       "ECONNREFUSED"},
  };
  for (const auto& c : cases) {
    FakeBw case_bw;
    case_bw.on({"sync"}, c.response);
    const auto synced = run_bw_sync(std::nullopt);
    ASSERT_FALSE(synced.ok());
    EXPECT_EQ(synced.error(), make_error(error_kind::kFailed, c.message));
  }
}

TEST_F(BwStatusTest, SyncCommandRunsWithTheHeldTokenAndLeavesTheCache) {
  // Sync never touches the cache, with or without a token.
  bw.on({"sync"}, {"Syncing complete.\n"});
  EXPECT_TRUE(bw_sync(session, vault, clock).ok());
  hold_token();
  EXPECT_TRUE(bw_sync(session, vault, clock).ok());
  const auto runs = bw.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_FALSE(runs[0].has_env("BW_SESSION"));
  EXPECT_EQ(runs[1].bw_env.at("BW_SESSION"), kToken);
  EXPECT_TRUE(cache_filled());
}

TEST_F(BwStatusTest, CheckRepliesTheTrimmedVersion) {
  struct Case {
    FakeBwResponse response;
    std::optional<std::string> reply;
    CommandError error;
  };
  // The version is standard output trimmed of whitespace; whitespace-only output is invalid, and a
  // nonzero exit fails even when a version was printed.
  const Case cases[] = {
      {{"2026.9.0\n"}, R"({"version":"2026.9.0"})", {}},
      {{" \r\n"},
       std::nullopt,
       make_error(error_kind::kInvalidOutput, "bw returned empty version output")},
      {{"2026.9.0\n", "boom\n", 3},
       std::nullopt,
       make_error(error_kind::kFailed, "bw failed: boom")},
  };
  for (const auto& c : cases) {
    FakeBw case_bw;
    case_bw.on({"--version"}, c.response);
    const auto reply = bw_check();
    if (c.reply) {
      ASSERT_TRUE(reply.ok()) << reply.error().message;
      EXPECT_EQ(to_json(*reply).dump(), *c.reply);
    } else {
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace brisko
