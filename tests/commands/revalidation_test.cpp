/*
 * Exercises revalidate_session, which re-checks a held session by running bw status and applies
 * the result to the shared session, vault cache, auth snapshot and event state. The flow crosses
 * the runtime twice. A posted task reads the token and, only if one is live, queues a blocking job
 * that runs bw with it. That job posts the outcome back as another task, and the state changes
 * happen there. QueuedRuntime lets tests step tasks and jobs one at a time, while ThreadRuntime
 * runs them concurrently.
 */
#include "commands/revalidation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "commands/session_guard.hpp"
#include "fake_bw/fake_bw.hpp"
#include "session/auth_snapshot.hpp"
#include "session/session_token.hpp"
#include "shell_doubles/shell_doubles.hpp"

namespace brisko {
namespace {

using testing::FakeBw;
using testing::FakeBwResponse;
using testing::QueuedRuntime;
using testing::RecordingEvents;
using testing::ScopedEnv;
using LoggedEvents = std::vector<std::pair<std::string, std::string>>;

const std::string kToken = "SessionToken0123456789abcdefABCDEF+/==";

class RevalidationTest : public ::testing::Test {
 protected:
  void SetUp() override { prime(); }
  // A held session, a filled cache, a signed-in snapshot and an earlier good check.
  void prime() {
    // The lifetime is 3600 seconds on the manual clock, so advancing exactly one hour makes the
    // token read as expired.
    store_session_token(session, SecretString(kToken), 3600, clock);
    {
      std::lock_guard lock(vault.mutex);
      vault.last_sync_unix = 1'700'000'000;
    }
    set_auth_snapshot(auth, "old@example.com", "https://old.example");
  }
  bool cache_filled() {
    std::lock_guard lock(vault.mutex);
    return vault.last_sync_unix.has_value();
  }
  // Field order is session, vault, auth, tasks, events, clock; the failed-emit test builds the
  // same aggregate with its own event recorder.
  RevalidationContext context(platform::TaskRuntime& tasks) {
    return {session, vault, auth, tasks, events, clock};
  }
  // A lost session must empty all three stores, drop the snapshot's email, and send exactly one
  // bw-logged-out event with a null payload.
  void expect_lost() {
    EXPECT_FALSE(current_session_token(session, vault, clock).has_value());
    EXPECT_FALSE(cache_filled());
    EXPECT_FALSE(read_auth_snapshot(auth).signed_in);
    EXPECT_EQ(read_auth_snapshot(auth).user_email, std::nullopt);
    EXPECT_EQ(events.sent(), (LoggedEvents{{"bw-logged-out", "null"}}));
  }

  FakeBw bw;
  SessionState session;
  VaultState vault;
  AuthSnapshotState auth;
  RecordingEvents events;
  platform::ManualClock clock;
  QueuedRuntime runtime;
};

TEST_F(RevalidationTest, BwRunsOnlyInTheBlockingJobAndTheOutcomeLandsOnTheRuntime) {
  bw.on({"status"},
        {R"({"status":"UNLOCKED","userEmail":"a@example.com","serverUrl":"https://v.example"})"});
  revalidate_session(context(runtime));
  EXPECT_EQ(runtime.pending_tasks(), 1u);
  EXPECT_EQ(runtime.pending_jobs(), 0u);

  runtime.run_next_task();  // reads the token, hands the run to the blocking pool
  EXPECT_EQ(runtime.pending_jobs(), 1u);
  EXPECT_TRUE(bw.runs().empty());

  // 1.5 seconds pass while bw runs, well inside the 3600-second lifetime, so the later apply still
  // finds the token.
  clock.advance(std::chrono::milliseconds(1500));
  runtime.run_next_job();  // runs bw, posts the outcome back
  ASSERT_EQ(bw.runs().size(), 1u);
  EXPECT_EQ(bw.runs()[0].bw_env.at("BW_SESSION"), kToken);
  EXPECT_EQ(read_auth_snapshot(auth).user_email, "old@example.com");  // not applied yet
  ASSERT_EQ(runtime.pending_tasks(), 1u);

  // Only this second task applies the outcome. The status text is matched regardless of case,
  // email and server come from the JSON, and a still-valid session sends no event.
  runtime.run_next_task();
  EXPECT_EQ(current_session_token(session, vault, clock)->view(), kToken);
  EXPECT_TRUE(cache_filled());
  const AuthSnapshot snapshot = read_auth_snapshot(auth);
  EXPECT_TRUE(snapshot.signed_in);
  EXPECT_EQ(snapshot.user_email, "a@example.com");
  EXPECT_EQ(snapshot.server_url, "https://v.example");
  EXPECT_TRUE(events.sent().empty());
}

TEST_F(RevalidationTest, NoTokenRunsNoBwAndSendsNoEvent) {
  clear_session(session, vault);
  revalidate_session(context(runtime));
  runtime.run_until_idle();
  EXPECT_TRUE(bw.runs().empty());
  EXPECT_TRUE(events.sent().empty());
  EXPECT_TRUE(read_auth_snapshot(auth).signed_in);  // only the check time is forgotten
}

// One hour matches the primed lifetime exactly, so the read drops the token and empties the cache
// before any bw run; this expiry sends no event, unlike a lost outcome.
TEST_F(RevalidationTest, AnExpiredTokenIsClearedWithoutRunningBw) {
  clock.advance(std::chrono::hours(1));
  revalidate_session(context(runtime));
  runtime.run_until_idle();
  EXPECT_TRUE(bw.runs().empty());
  EXPECT_FALSE(cache_filled());
  EXPECT_TRUE(events.sent().empty());
}

TEST_F(RevalidationTest, LostSessionOutcomesClearEverythingAndAnnounceIt) {
  struct Case {
    const char* what;
    FakeBwResponse response;
  };
  // Locked, logged-out and unauthenticated statuses, a non-zero exit and output that is not JSON
  // are all treated as a lost session.
  const Case cases[] = {
      {"locked", {R"({"status":"locked","userEmail":"a@example.com"})"}},
      {"logged out, any case", {R"({"status":"LoggedOut"})"}},
      {"unauthenticated", {R"({"status":"unauthenticated"})"}},
      {"non-zero exit", {"", "Vault is locked.\n", 1}},
      {"not JSON", {"? Master password: [input is hidden]"}},
  };
  // prime and events.clear reset the shared fixture state on each iteration, and each case gets
  // its own FakeBw answering status.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeBw case_bw;
    case_bw.on({"status"}, c.response);
    events.clear();
    prime();
    revalidate_session(context(runtime));
    runtime.run_until_idle();
    expect_lost();
  }
}

TEST_F(RevalidationTest, BwThatCannotBeStartedLosesTheSession) {
  // Points the bw path at a name in the fake's directory that the test never creates, so starting
  // bw fails and counts as a lost session.
  const ScopedEnv missing("BRISKO_BW_PATH", (bw.dir() / "no-such-bw").string());
  revalidate_session(context(runtime));
  runtime.run_until_idle();
  expect_lost();
}

// A blocking job that is released without running must still deliver a lost outcome, so a check
// whose job never ran still clears the session.
TEST_F(RevalidationTest, AJobThatEndsWithoutDeliveringLosesTheSession) {
  bw.on({"status"}, {R"({"status":"unlocked"})"});
  revalidate_session(context(runtime));
  runtime.run_next_task();
  ASSERT_EQ(runtime.pending_jobs(), 1u);
  runtime.drop_jobs();  // released unrun, as a pool that shuts down would
  runtime.run_until_idle();
  EXPECT_TRUE(bw.runs().empty());
  expect_lost();
}

TEST_F(RevalidationTest, AFailedEmitIsIgnored) {
  // Constructed with true, this recorder fails each emit; the session is still cleared and the one
  // attempt is still recorded.
  RecordingEvents failing(true);
  bw.on({"status"}, {R"({"status":"locked"})"});
  revalidate_session({session, vault, auth, runtime, failing, clock});
  runtime.run_until_idle();
  EXPECT_FALSE(current_session_token(session, vault, clock).has_value());
  EXPECT_FALSE(read_auth_snapshot(auth).signed_in);
  EXPECT_EQ(failing.sent().size(), 1u);
}

// Each of the four checks runs bw and applies an unlocked outcome; the scope ends only after join,
// so the assertions see every result.
TEST_F(RevalidationTest, OverlappingChecksOnThreadsEachApplyTheirOutcome) {
  bw.on({"status"}, {R"({"status":"unlocked","userEmail":"a@example.com"})"});
  {
    testing::ThreadRuntime threads;
    for (int i = 0; i < 4; ++i) revalidate_session(context(threads));
    threads.join();
  }
  EXPECT_EQ(bw.runs().size(), 4u);
  EXPECT_TRUE(current_session_token(session, vault, clock).has_value());
  EXPECT_EQ(read_auth_snapshot(auth).user_email, "a@example.com");
  EXPECT_TRUE(events.sent().empty());
}

}  // namespace
}  // namespace brisko
