/*
 * Tests the in-memory session token guard against a manual clock that makes each expiry instant
 * exact to the millisecond. store_session_token records a token with an expiry computed from the
 * clock plus a lifetime in seconds. current_session_token returns the token before that instant;
 * on the first read at or after it, the guard forgets the token and expiry and empties the vault
 * cache. clear_session forgets the token and empties the cache whether or not a token was held.
 */
#include "commands/session_guard.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.hpp"
#include "session/session_token.hpp"

namespace brisko {
namespace {

using std::chrono::milliseconds;

// A vault cache holding something, so that a clear shows.
void fill_cache(VaultState& vault) {
  std::lock_guard lock(vault.mutex);
  vault.last_sync_unix = 1'700'000'000;
}

bool cache_filled(VaultState& vault) {
  std::lock_guard lock(vault.mutex);
  return vault.last_sync_unix.has_value();
}

std::string held(SessionState& session, VaultState& vault, const platform::Clock& clock) {
  auto token = current_session_token(session, vault, clock);
  return token ? std::string(token->view()) : std::string("<none>");
}

class SessionTokenTest : public ::testing::Test {
 protected:
  SessionState session;
  VaultState vault;
  platform::ManualClock clock;
};

TEST_F(SessionTokenTest, ExpiresAtTheExactInstantAndClearsTheCacheOnce) {
  store_session_token(session, SecretString(std::string_view("token-a")), 60, clock);
  fill_cache(vault);

  // With a 60-second lifetime, 59,999 ms is one millisecond before expiry.
  clock.advance(milliseconds(59'999));
  EXPECT_EQ(held(session, vault, clock), "token-a");
  EXPECT_TRUE(cache_filled(vault));

  clock.advance(milliseconds(1));  // exactly the expiry instant
  EXPECT_EQ(held(session, vault, clock), "<none>");
  EXPECT_FALSE(cache_filled(vault));
  EXPECT_FALSE(session.token.has_value());
  EXPECT_FALSE(session.expires_at.has_value());

  fill_cache(vault);  // a later read must not clear again
  EXPECT_EQ(held(session, vault, clock), "<none>");
  EXPECT_TRUE(cache_filled(vault));
}

// When nothing was ever stored, a read finds no expiry to act on and leaves the cache as it was.
TEST_F(SessionTokenTest, NoSessionReadsNoneAndLeavesTheCache) {
  fill_cache(vault);
  EXPECT_EQ(held(session, vault, clock), "<none>");
  EXPECT_TRUE(cache_filled(vault));
}

TEST_F(SessionTokenTest, StoringReplacesTokenAndExpiry) {
  store_session_token(session, SecretString(std::string_view("token-a")), 60, clock);
  clock.advance(milliseconds(30'000));
  store_session_token(session, SecretString(std::string_view("token-b")), 60, clock);
  clock.advance(milliseconds(45'000));  // past the first expiry, before the second
  EXPECT_EQ(held(session, vault, clock), "token-b");
  // Now at 90,000 ms, which is 30,000 + 60,000, the exact expiry of token-b.
  clock.advance(milliseconds(15'000));
  EXPECT_EQ(held(session, vault, clock), "<none>");
}

// Clearing must not depend on a token being held, so the cache is emptied on both calls.
TEST_F(SessionTokenTest, ClearSessionForgetsTokenAndAlwaysEmptiesTheCache) {
  store_session_token(session, SecretString(std::string_view("token-a")), 60, clock);
  fill_cache(vault);
  clear_session(session, vault);
  EXPECT_FALSE(session.token.has_value());
  EXPECT_FALSE(session.expires_at.has_value());
  EXPECT_FALSE(cache_filled(vault));

  fill_cache(vault);
  clear_session(session, vault);  // nothing held: the cache is emptied all the same
  EXPECT_FALSE(cache_filled(vault));
}

// The maximum uint64_t of seconds cannot be turned into milliseconds without overflow; the expiry
// must clamp, so the token still holds a year later instead of having wrapped into the past.
TEST_F(SessionTokenTest, AnEnormousLifetimeSaturatesInsteadOfOverflowing) {
  store_session_token(session, SecretString(std::string_view("token-a")),
                      std::numeric_limits<std::uint64_t>::max(), clock);
  clock.advance(milliseconds(std::chrono::hours(24 * 365)));
  EXPECT_EQ(held(session, vault, clock), "token-a");
}

// Thread 0 stores, thread 1 clears and thread 2 only reads, 200 rounds each; every read must be
// the whole token or none, never a torn value.
TEST_F(SessionTokenTest, ConcurrentReadersStoresAndClearsSeeWholeTokens) {
  std::vector<std::thread> threads;
  std::mutex seen_mutex;
  std::vector<std::string> seen;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (t == 0)
          store_session_token(session, SecretString(std::string_view("token-a")), 60, clock);
        if (t == 1) clear_session(session, vault);
        const std::string token = held(session, vault, clock);
        std::lock_guard lock(seen_mutex);
        seen.push_back(token);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& token : seen) EXPECT_TRUE(token == "token-a" || token == "<none>") << token;
}

}  // namespace
}  // namespace brisko
