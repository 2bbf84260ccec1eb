/*
 * Exercises refresh_vault_cache, which answers through a callback rather than a return value. It
 * queues one blocking-pool job on the QueuedRuntime that runs bw status, sync and list items in
 * that order, all with the held token. That job queues one runtime task, which stores the listing
 * in VaultState under the account the status names and then calls back. The tests drive the
 * runtime step by step to check three things: a failed step leaves the cache alone, a session
 * ended between the two halves keeps the listing out, and a dropped job or task still gets an
 * answer.
 */
#include "commands/vault_refresh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/session_guard.hpp"
#include "fake_bw/fake_bw.hpp"
#include "session/session_token.hpp"
#include "shell_doubles/shell_doubles.hpp"
#include "vault/record_index.hpp"
#include "vault/vault_cache.hpp"

namespace brisko {
namespace {

using testing::FakeBw;
using testing::FakeBwResponse;
using testing::QueuedRuntime;

// The tests expect a successful refresh to record this time as last_sync_unix.
constexpr std::uint64_t kNow = 1'700'000'000;  // ManualClock's wall time

// Builds a scripted bw reply; exit_code defaults to 0, so most callers give only standard output.
FakeBwResponse answer(std::string out, int exit_code = 0, std::string err = {}) {
  FakeBwResponse response;
  response.out = std::move(out);
  response.err = std::move(err);
  response.exit_code = exit_code;
  return response;
}

const std::string kUnlockedAnn =
    R"({"serverUrl":"https://vault.example","lastSync":null,"userEmail":"Ann@Example.com",)"
    R"("userId":"1111","status":"unlocked"})";
// Cache ids carry the account's email in lower case and its server URL, so the mixed-case email in
// the status still maps to this prefix.
const std::string kAnnPrefix = "bitwarden::ann@example.com::https://vault.example::";

class VaultRefreshTest : public ::testing::Test {
 protected:
  // A fake that answers status, sync and the listing.
  void script(const std::string& status, const FakeBwResponse& sync, const FakeBwResponse& list) {
    fake_.on({"status"}, answer(status));
    fake_.on({"sync"}, sync);
    fake_.on({"list", "items"}, list);
  }

  // Runs every queued job and task to completion. The callback must have fired by then; otherwise
  // the test fails and gets a placeholder error.
  Result<RefreshResult> refresh() {
    std::optional<Result<RefreshResult>> reply;
    refresh_vault_cache(session_, vault_, runtime_, clock_,
                        [&](Result<RefreshResult> r) { reply.emplace(std::move(r)); });
    runtime_.run_until_idle();
    if (!reply) {
      ADD_FAILURE() << "the refresh did not answer";
      return Failure{make_error("test", "no answer")};
    }
    return std::move(*reply);
  }

  std::vector<std::string> view_ids() {
    const std::lock_guard lock(vault_.mutex);
    std::vector<std::string> ids;
    for (const VaultItem& item : vault_.items) ids.emplace_back(item.id());
    return ids;
  }

  // Puts one item of another account and one of Ann's in the cache, as an earlier refresh would.
  void prefill() {
    // Bob's entry, stored with no server, shows up under "default-server". The sync times 5 and 7
    // leave last_sync_unix at 7, which the failure tests expect to survive.
    std::vector<BwItem> bob(1);
    bob[0].id = "b1";
    store_cache_entry(vault_, make_cache_key("bob@example.com", std::nullopt), std::move(bob), 5);
    std::vector<BwItem> ann(1);
    ann[0].id = "old";
    store_cache_entry(vault_, make_cache_key("Ann@Example.com", "https://vault.example"),
                      std::move(ann), 7);
  }

  FakeBw fake_;
  SessionState session_;
  VaultState vault_;
  QueuedRuntime runtime_;
  platform::ManualClock clock_;
};

TEST_F(VaultRefreshTest, StoresTheListingUnderTheStatusAccountWithTheSession) {
  store_session_token(session_, SecretString(std::string_view("tok")), 600, clock_);
  prefill();
  // Of the three listed objects only the first has a usable id: one has no id and one has a blank
  // id, so item_count is 1.
  script(kUnlockedAnn, answer("Syncing complete."),
         answer(R"([{"id":"a1","name":"Mail","login":{"password":"pw"}},{"name":"no id"},)"
                R"({"id":"  "}])"));

  const auto reply = refresh();
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(to_json(*reply).dump(),
            R"({"item_count":1,"stale_data_used":false,"sync_warning":null,)"
            R"("last_sync_unix":1700000000})");
  // Ann's old item is replaced, Bob's stays.
  auto ids = view_ids();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{kAnnPrefix + "a1",
                                           "bitwarden::bob@example.com::default-server::b1"}));
  {
    const std::lock_guard lock(vault_.mutex);
    EXPECT_EQ(vault_.last_sync_unix, kNow);
    const VaultItem* const item = find_view_item(vault_, kAnnPrefix + "a1");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->secret(SecretField::password), "pw");
  }

  const auto runs = fake_.runs();
  ASSERT_EQ(runs.size(), 3u);
  const std::vector<std::vector<std::string>> args = {{"status"}, {"sync"}, {"list", "items"}};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].args, args[i]);
    // All three runs must carry the token, not only the listing.
    EXPECT_EQ(runs[i].bw_env.count("BW_SESSION") ? runs[i].bw_env.at("BW_SESSION") : "", "tok");
  }
}

TEST_F(VaultRefreshTest, FailedSyncStoresTheLocalCopyWithTheWarning) {
  // A failed sync is not fatal: the local listing is still stored and marked stale, and the
  // warning carries the sync failure message, in the JSON reply as well.
  script(kUnlockedAnn,
         answer("", 1, "Syncing failed: FetchError: request failed, reason: connect ECONNREFUSED"),
         answer(R"([{"id":"a1"}])"));
  const auto reply = refresh();
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(reply->item_count, 1u);
  EXPECT_TRUE(reply->stale_data_used);
  ASSERT_TRUE(reply->sync_warning.has_value());
  EXPECT_EQ(reply->sync_warning->rfind("bw sync failed (exit_code=1)", 0), 0u)
      << *reply->sync_warning;
  EXPECT_EQ(to_json(*reply)["sync_warning"], *reply->sync_warning);
  EXPECT_EQ(view_ids(), std::vector<std::string>{kAnnPrefix + "a1"});
}

// With no token, or one found expired by this very read (which empties the cache), the refresh
// still runs all three commands, without BW_SESSION.
TEST_F(VaultRefreshTest, WithoutSessionRunsWithoutTokenAndAFailedListingChangesNothing) {
  // The loop shares the fixture, so the second round starts from the first round's cache, refilled
  // by prefill.
  for (const bool expired : {false, true}) {
    SCOPED_TRACE(expired ? "expired token" : "no token");
    FakeBw fake;
    fake.on({"status"}, answer(R"({"serverUrl":null,"status":"locked"})"));
    fake.on({"sync"}, answer("", 1, "Vault is locked."));
    fake.on({"list", "items"}, answer("", 1, "Vault is locked."));
    prefill();
    // A 60-second token read 61 seconds later is expired. The refresh's own read then clears the
    // cache, which is why the expected view is empty in that round.
    if (expired) {
      store_session_token(session_, SecretString(std::string_view("tok")), 60, clock_);
      clock_.advance(std::chrono::seconds(61));
    }
    const auto before = view_ids();
    const auto sync_before = vault_.last_sync_unix;

    const auto reply = refresh();
    ASSERT_FALSE(reply.ok());
    // The listing's failure is what gets reported; the failed sync before it is not.
    EXPECT_EQ(reply.error(), make_error("failed", "bw failed: Vault is locked."));
    EXPECT_EQ(view_ids(), expired ? std::vector<std::string>{} : before);
    EXPECT_EQ(vault_.last_sync_unix, expired ? std::nullopt : sync_before);

    const auto runs = fake.runs();
    ASSERT_EQ(runs.size(), 3u);
    for (const auto& run : runs) EXPECT_FALSE(run.has_env("BW_SESSION"));
  }
}

TEST_F(VaultRefreshTest, FailuresBeforeTheStoreLeaveTheCacheAsItWas) {
  struct Case {
    const char* what;
    FakeBwResponse status;
    FakeBwResponse list;
    CommandError error;
  };
  // The JSON parser's message is passed through with its line and column.
  const Case cases[] = {
      {"status fails", answer("", 1, "You are not logged in."), answer("[]"),
       make_error("failed", "bw failed: You are not logged in.")},
      {"listing is not JSON", answer(kUnlockedAnn), answer(R"([{"id":"a1",}])"),
       make_error("invalid_output",
                  "bw list items returned invalid JSON: expected a string as member name at "
                  "line 1, column 13")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeBw fake;
    fake.on({"status"}, c.status);
    fake.on({"sync"}, answer("Syncing complete."));
    fake.on({"list", "items"}, c.list);
    prefill();
    const auto before = view_ids();
    const auto reply = refresh();
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), c.error);
    EXPECT_EQ(view_ids(), before);
    // This is still the sync time from prefill, because nothing was stored.
    EXPECT_EQ(vault_.last_sync_unix, 7u);
  }
}

TEST_F(VaultRefreshTest, EmptyOrNonArrayListingEmptiesTheAccountsEntry) {
  // Empty, blank, an object and null all count as a listing with no items. Ann's entry is emptied
  // rather than left stale, and the sync time still moves to now.
  for (const char* listing : {"", " \n", R"({"data":[{"id":"a1"}]})", "null"}) {
    SCOPED_TRACE(listing);
    FakeBw fake;
    fake.on({"status"}, answer(kUnlockedAnn));
    fake.on({"sync"}, answer("Syncing complete."));
    fake.on({"list", "items"}, answer(listing));
    prefill();
    const auto reply = refresh();
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(reply->item_count, 0u);
    EXPECT_EQ(reply->last_sync_unix, kNow);
    EXPECT_EQ(view_ids(),
              std::vector<std::string>{"bitwarden::bob@example.com::default-server::b1"});
  }
}

TEST_F(VaultRefreshTest, StatusWithoutAccountStoresUnderTheDefaults) {
  // With no userEmail or serverUrl, the listing lands under "unknown-account" and
  // "default-server".
  script(R"({"serverUrl":null,"lastSync":null,"status":"unlocked"})", answer("Syncing complete."),
         answer(R"([{"id":"a1"}])"));
  const auto reply = refresh();
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(view_ids(), std::vector<std::string>{"bitwarden::unknown-account::default-server::a1"});
  EXPECT_TRUE(to_json(*reply)["last_sync_unix"].is_number_unsigned());
}

// The three bw runs wait in the blocking pool; the runtime only gets the store afterwards.
TEST_F(VaultRefreshTest, RunsTheListingOnTheBlockingPoolAndStoresOnTheRuntime) {
  script(kUnlockedAnn, answer("Syncing complete."), answer(R"([{"id":"a1"}])"));
  std::optional<Result<RefreshResult>> reply;
  refresh_vault_cache(session_, vault_, runtime_, clock_,
                      [&](Result<RefreshResult> r) { reply.emplace(std::move(r)); });
  // Right after the call nothing has run yet: one job waits and no task exists.
  EXPECT_FALSE(reply.has_value());
  EXPECT_EQ(runtime_.pending_jobs(), 1u);
  EXPECT_EQ(runtime_.pending_tasks(), 0u);
  EXPECT_TRUE(fake_.runs().empty());

  // The job runs on a thread of its own, as a pool thread would. It runs bw but leaves the view
  // untouched and only queues the task.
  std::thread pool_thread([&] { runtime_.run_next_job(); });
  pool_thread.join();
  EXPECT_EQ(fake_.runs().size(), 3u);
  EXPECT_FALSE(reply.has_value());
  EXPECT_TRUE(view_ids().empty());
  EXPECT_EQ(runtime_.pending_tasks(), 1u);

  // Only the task on the runtime writes the view and fires the callback.
  runtime_.run_next_task();
  ASSERT_TRUE(reply.has_value());
  ASSERT_TRUE(reply->ok());
  EXPECT_EQ(view_ids(), std::vector<std::string>{kAnnPrefix + "a1"});
}

// Whatever ends the session while the listing runs (sign-out, quit, a lost revalidation, an
// expiry found by another read, a `bw_status` that is not unlocked) empties the cache; the
// listing that comes back afterwards must not put the vault back in memory.
TEST_F(VaultRefreshTest, AListingThatOutlivesItsSessionIsNotStored) {
  struct Case {
    const char* what;
    std::function<void()> end_session;
  };
  // Each way of ending the session clears the cache between the job and the task. A new token
  // stored after sign-out does not make the earlier listing acceptable. Neither does the status
  // case, which clears only the cache and keeps the token.
  const Case cases[] = {
      {"sign-out or quit", [&] { clear_session(session_, vault_); }},
      {"sign-out, then a new unlock",
       [&] {
         clear_session(session_, vault_);
         store_session_token(session_, SecretString(std::string_view("tok2")), 600, clock_);
       }},
      {"expiry found by another read",
       [&] {
         clock_.advance(std::chrono::seconds(601));
         (void)current_session_token(session_, vault_, clock_);
       }},
      {"status not unlocked", [&] { clear_vault_cache(vault_); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store_session_token(session_, SecretString(std::string_view("tok")), 600, clock_);
    prefill();
    script(kUnlockedAnn, answer("Syncing complete."),
           answer(R"([{"id":"a1","login":{"password":"pw"}}])"));
    std::optional<Result<RefreshResult>> reply;
    refresh_vault_cache(session_, vault_, runtime_, clock_,
                        [&](Result<RefreshResult> r) { reply.emplace(std::move(r)); });
    // The job has run, and the store task waits on the runtime.
    runtime_.run_next_job();  // the three bw runs are over; the store is queued
    c.end_session();
    runtime_.run_until_idle();

    ASSERT_TRUE(reply.has_value());
    ASSERT_FALSE(reply->ok());
    // The callback reports the session as gone, and the cache stays empty, sync time included.
    EXPECT_EQ(reply->error(), make_error("unauthenticated", "Vault is locked or session expired"));
    EXPECT_TRUE(view_ids().empty());
    const std::lock_guard lock(vault_.mutex);
    EXPECT_TRUE(vault_.cache.empty());
    EXPECT_EQ(vault_.last_sync_unix, std::nullopt);
  }
}

// The cache's generation is read before the session: when that very read finds the session expired
// (and empties the cache), a `bw` that still lists must not put the vault back in memory.
using VaultRefreshOrdering = VaultRefreshTest;

TEST_F(VaultRefreshOrdering, AnExpiryFoundByTheRefreshsOwnReadKeepsTheListingOut) {
  // The token is already expired when the refresh starts. bw still runs all three commands, but
  // their listing must not be stored.
  store_session_token(session_, SecretString(std::string_view("tok")), 60, clock_);
  clock_.advance(std::chrono::seconds(61));
  prefill();
  script(kUnlockedAnn, answer("Syncing complete."),
         answer(R"([{"id":"a1","login":{"password":"pw"}}])"));

  const auto reply = refresh();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), make_error("unauthenticated", "Vault is locked or session expired"));
  EXPECT_EQ(fake_.runs().size(), 3u);
  EXPECT_TRUE(view_ids().empty());
  const std::lock_guard lock(vault_.mutex);
  EXPECT_TRUE(vault_.cache.empty());
  EXPECT_EQ(vault_.last_sync_unix, std::nullopt);
}

TEST_F(VaultRefreshTest, JobThatDeliversNothingAnswersTaskFailed) {
  script(kUnlockedAnn, answer("Syncing complete."), answer(R"([{"id":"a1"}])"));
  prefill();
  // The first round drops the job before it runs; the second runs the job and drops the store task
  // it queued. Either way the callback still fires with a failure, and the sync time of 7
  // survives.
  for (const bool drop_listing : {true, false}) {
    SCOPED_TRACE(drop_listing ? "listing job dropped" : "store task dropped");
    std::optional<Result<RefreshResult>> reply;
    refresh_vault_cache(session_, vault_, runtime_, clock_,
                        [&](Result<RefreshResult> r) { reply.emplace(std::move(r)); });
    if (!drop_listing) runtime_.run_next_job();
    runtime_.drop_jobs();
    runtime_.drop_tasks();
    ASSERT_TRUE(reply.has_value());
    ASSERT_FALSE(reply->ok());
    EXPECT_EQ(reply->error(), make_error("failed", "Vault refresh task failed"));
    EXPECT_EQ(vault_.last_sync_unix, 7u);
  }
}

}  // namespace
}  // namespace brisko
