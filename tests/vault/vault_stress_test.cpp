// Refreshes, searches, copies, TOTP requests, clears and session changes (sign-outs, quits,
// expiries) from several threads at once. Run under ThreadSanitizer it shows the locking is sound;
// the checker thread shows the view is always the union of the entries whenever the vault lock is
// free, and the CLI refresher that no listing comes back into the cache after a clear.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/copy_commands.hpp"
#include "commands/search_command.hpp"
#include "commands/session_guard.hpp"
#include "commands/vault_refresh.hpp"
#include "commands/vault_totp_codes.hpp"
#include "fake_bw/fake_bw.hpp"
#include "session/session_token.hpp"
#include "shell_doubles/shell_doubles.hpp"
#include "support/synthetic_vault.hpp"
#include "vault/item_fields.hpp"
#include "vault/vault_cache.hpp"
#include "vault/vault_errors.hpp"
#include "vault/vault_search.hpp"
#include "vault_fixtures.hpp"

namespace brisko {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRunFor = std::chrono::milliseconds(1500);
const std::vector<std::string> kAccounts{"a@example.com", "b@example.com", "c@example.com"};
// Listed only by the CLI refresher, so its entry tells which store put it there.
const std::string kCliAccount = "d@example.com";

struct Shared {
  platform::ManualClock clock;
  SessionState session;
  VaultState vault;
  std::atomic<bool> stop{false};
  std::atomic<int> stores{0};
  std::atomic<int> cli_refreshes{0};
  std::atomic<int> searches{0};
  std::atomic<int> copies{0};
  std::atomic<int> checks{0};
  // Sign-outs, quits and status clears started and completed so far, one at a time.
  std::atomic<std::uint64_t> clears_started{0};
  std::atomic<std::uint64_t> clears_done{0};

  template <typename Clear>
  void counted_clear(Clear clear) {
    ++clears_started;
    clear();
    ++clears_done;
  }
  std::mutex problem_mutex;
  std::string problem;

  void report(std::string what) {
    const std::lock_guard lock(problem_mutex);
    if (problem.empty()) problem = std::move(what);
  }
};

// Ids of items the refreshers may store, so that copies and TOTP requests hit real records.
std::vector<std::string> known_ids() {
  std::vector<std::string> ids;
  for (const std::string& account : kAccounts) {
    for (const bench::SyntheticItem& item : bench::make_synthetic_vault(40, 1)) {
      ids.push_back(testing::item_id(account, item.id));
    }
  }
  return ids;
}

void refresher(Shared& shared, std::size_t account) {
  for (std::uint64_t round = 0; !shared.stop.load(); ++round) {
    // Same seed, varying size: later listings of an account share ids with earlier ones.
    auto listed = bench::to_bw_items(bench::make_synthetic_vault(round % 41, 1));
    const std::size_t expected = listed.size();
    const StoreResult stored =
        store_cache_entry(shared.vault, testing::account_key(kAccounts[account]), std::move(listed),
                          1'700'000'000 + round);
    if (stored.item_count != expected)
      shared.report("store counted " + std::to_string(stored.item_count));
    ++shared.stores;
  }
}

bool holds_account(VaultState& vault, const std::string& email) {
  const std::lock_guard lock(vault.mutex);
  return vault.cache.count(testing::account_key(email)) != 0;
}

// The whole `vault_refresh` path against a fake `bw` that lists the CLI account's items. A clear
// that starts after a refresh has read its session either comes after its store (and wipes it) or
// makes it refuse to store, so once such a clear is over the account cannot be cached.
void cli_refresher(Shared& shared) {
  testing::QueuedRuntime runtime;
  while (!shared.stop.load()) {
    bool answered = false;
    bool stored = false;
    refresh_vault_cache(shared.session, shared.vault, runtime, shared.clock,
                        [&](Result<RefreshResult> reply) {
                          answered = true;
                          stored = reply.ok();
                          if (!reply.ok() && reply.error() != vault_locked_error())
                            shared.report("refresh rejected: " + reply.error().message);
                        });
    const std::uint64_t started_before = shared.clears_started.load();
    runtime.run_until_idle();
    if (!answered) shared.report("refresh did not answer");
    if (stored && shared.clears_done.load() > started_before &&
        holds_account(shared.vault, kCliAccount))
      shared.report("a listing came back into the cache after a clear");
    ++shared.cli_refreshes;
  }
}

void searcher(Shared& shared) {
  const std::vector<std::string_view> queries{"git", "com", "alice", "zqxj", "login", "visa", "ab"};
  for (std::size_t round = 0; !shared.stop.load(); ++round) {
    const auto found =
        vault_search(shared.session, shared.vault, shared.clock, queries[round % queries.size()],
                     round % 3 == 0 ? std::optional<std::uint64_t>(5) : std::nullopt);
    if (found.ok() && found.value().size() > MAX_SEARCH_LIMIT) shared.report("too many results");
    ++shared.searches;
  }
}

void copier(Shared& shared, const std::vector<std::string>& ids) {
  for (std::size_t round = 0; !shared.stop.load(); ++round) {
    const std::string& id = ids[round % ids.size()];
    (void)vault_copy_password(shared.session, shared.vault, shared.clock, id);
    (void)vault_copy_card_number(shared.session, shared.vault, shared.clock, id);
    (void)vault_copy_username(shared.session, shared.vault, shared.clock, id);
    (void)vault_get_last_sync(shared.vault);
    const std::vector<std::string> some(ids.begin() + static_cast<std::ptrdiff_t>(round % 20),
                                        ids.begin() + static_cast<std::ptrdiff_t>(round % 20 + 10));
    (void)vault_totp_codes(shared.session, shared.vault, shared.clock, some);
    ++shared.copies;
  }
}

void session_and_clears(Shared& shared) {
  for (std::size_t round = 0; !shared.stop.load(); ++round) {
    switch (round % 6) {
      case 0:
        store_session_token(shared.session, SecretString(std::string_view("token")), 3600,
                            shared.clock);
        break;
      case 1:
        // A status that is not unlocked.
        shared.counted_clear([&] { clear_vault_cache(shared.vault); });
        break;
      case 2:
        (void)current_session_token(shared.session, shared.vault, shared.clock);
        break;
      case 3:
        // A sign-out, a quit, a lost revalidation.
        shared.counted_clear([&] { clear_session(shared.session, shared.vault); });
        break;
      case 4:
        // An expiry, found by the next read of the token (here or by a refresh).
        store_session_token(shared.session, SecretString(std::string_view("short")), 1,
                            shared.clock);
        shared.clock.advance(std::chrono::seconds(2));
        (void)current_session_token(shared.session, shared.vault, shared.clock);
        break;
      default:
        store_session_token(shared.session, SecretString(std::string_view("token")), 3600,
                            shared.clock);
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void checker(Shared& shared) {
  while (!shared.stop.load()) {
    {
      const std::lock_guard lock(shared.vault.mutex);
      if (std::string violation = testing::view_invariant_violation(shared.vault);
          !violation.empty()) {
        shared.report(std::move(violation));
      }
    }
    ++shared.checks;
    std::this_thread::yield();
  }
}

TEST(VaultStress, ConcurrentCommandsKeepTheViewTheUnionOfTheEntries) {
  testing::FakeBw fake;
  fake.on({"status"}, {.out = R"({"serverUrl":"https://vault.example","userEmail":")" +
                              kCliAccount + R"(","status":"unlocked"})"});
  fake.on({"sync"}, {.out = "Syncing complete."});
  // A listing that takes a moment, so that clears land while it runs.
  fake.on({"list", "items"},
          {.out = bench::to_bw_list_json(bench::make_synthetic_vault(30, 1)), .delay_ms = 3});

  Shared shared;
  store_session_token(shared.session, SecretString(std::string_view("token")), 3600, shared.clock);
  const std::vector<std::string> ids = known_ids();

  std::vector<std::thread> threads;
  for (std::size_t account = 0; account < kAccounts.size(); ++account) {
    threads.emplace_back(refresher, std::ref(shared), account);
  }
  threads.emplace_back(refresher, std::ref(shared), 0);  // two refreshes of one account overlap
  threads.emplace_back(cli_refresher, std::ref(shared));
  threads.emplace_back(searcher, std::ref(shared));
  threads.emplace_back(searcher, std::ref(shared));
  threads.emplace_back(copier, std::ref(shared), std::cref(ids));
  threads.emplace_back(session_and_clears, std::ref(shared));
  threads.emplace_back(checker, std::ref(shared));

  const auto deadline = Clock::now() + kRunFor;
  while (Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  shared.stop.store(true);
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(shared.problem, "");
  EXPECT_GT(shared.stores.load(), 0);
  EXPECT_GT(shared.cli_refreshes.load(), 0);
  EXPECT_GT(shared.searches.load(), 0);
  EXPECT_GT(shared.copies.load(), 0);
  EXPECT_GT(shared.checks.load(), 0);
  const std::lock_guard lock(shared.vault.mutex);
  EXPECT_EQ(testing::view_invariant_violation(shared.vault), "");
}

}  // namespace
}  // namespace brisko
