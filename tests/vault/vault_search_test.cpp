/*
 * Tests vault search end to end: the score of each field, query normalisation, the order of
 * results and the limit on them, the session gate, the JSON shape of results, and agreement
 * between search_vault_view's scan and a full stable sort. The fixture stores a session token at
 * SetUp against a manual clock, and keeps one VaultState that each test fills through store().
 * vault_search takes the session, vault and clock together, so advancing the clock or clearing the
 * session changes what the next search returns.
 */
#include "vault/vault_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "commands/search_command.hpp"
#include "commands/session_guard.hpp"
#include "session/session_token.hpp"
#include "support/synthetic_vault.hpp"
#include "vault/vault_cache.hpp"
#include "vault_fixtures.hpp"

namespace brisko {
namespace {

using testing::account_key;
using testing::item_id;
using testing::login;

constexpr std::string_view kEmail = "a@example.com";

class VaultSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The token lives 3600 s by the manual clock; the expiry test advances the clock by exactly
    // that.
    store_session_token(session, SecretString(std::string_view("token")), 3600, clock);
  }

  void store(std::vector<BwItem> listed) {
    // Always stores at time 100 under kEmail, replacing that account's earlier entry.
    store_cache_entry(vault, account_key(kEmail), std::move(listed), 100);
  }

  // The names of the results, or the rejection's message.
  std::vector<std::string> names(std::string_view query,
                                 std::optional<std::uint64_t> limit = std::nullopt) {
    // A rejection is folded into one string, so success and failure can both be compared as
    // vectors.
    auto results = vault_search(session, vault, clock, query, limit);
    if (!results.ok()) return {"rejected: " + results.error().message};
    std::vector<std::string> found;
    for (const SearchResult& result : results.value()) found.push_back(result.name);
    return found;
  }

  platform::ManualClock clock;
  SessionState session;
  VaultState vault;
};

struct ScoreCase {
  std::string name;
  std::vector<std::string> uris;
  std::optional<std::string_view> username;
  std::string query;
  std::uint16_t score;
};

// Each field scores by how it matches the query. The name scores 1800 if equal, 900 as a prefix,
// 550 if it contains the query. URLs score 900, 500 or 300. The username scores 600, 320 or 220.
// The field scores add up: "alpha" against "Alpha Mail", "alpha/login" and "alpha.user" is 900 +
// 500 + 320.
TEST_F(VaultSearchTest, ScoresEachFieldByEqualityPrefixOrContainment) {
  const std::vector<ScoreCase> cases{
      {"Alpha Mail", {"alpha/login"}, "alpha.user", "alpha", 900 + 500 + 320},
      {"Alpha Mail", {"alpha/login"}, "alpha.user", "mail", 550},
      {"alpha", {}, std::nullopt, "alpha", 1800},
      {"Other", {"https://x.example"}, "alpha", "alpha", 600},
      {"Beta", {"beta"}, "beta", "beta", 1800 + 900 + 600},
      {"My beta", {"x/beta"}, "the.beta", "beta", 550 + 300 + 220},
      {"Nothing", {"x.example"}, "someone", "alpha", 0},
  };
  for (const ScoreCase& c : cases) {
    std::vector<BwItem> listed;
    listed.push_back(login("id", c.name, c.uris, c.username, std::nullopt));
    BuiltEntry built = build_cache_entry(account_key(kEmail), std::move(listed));
    // Scores one built item directly, with no store and no session, on the query normalised as
    // search normalises it.
    EXPECT_EQ(score_item(built.entry.items[0], normalize_search_text(c.query)), c.score)
        << c.name << " / " << c.query;
  }
}

// "ALPHA" matches once lowercased, and " a  b " normalises to the three-byte "a b", which is
// found. The two-byte "al" finds nothing although it starts "alpha".
TEST_F(VaultSearchTest, QueryIsNormalisedBeforeMatching) {
  std::vector<BwItem> listed;
  listed.push_back(login("1", "alpha", {}, std::nullopt, std::nullopt));
  listed.push_back(login("2", "A B", {}, std::nullopt, std::nullopt));
  store(std::move(listed));
  EXPECT_EQ(names("ALPHA"), std::vector<std::string>{"alpha"});
  EXPECT_EQ(names(" a  b "), std::vector<std::string>{"A B"});  // normalises to "a b": three bytes
  EXPECT_TRUE(names("ab").empty());
  EXPECT_TRUE(names("al").empty());
  EXPECT_TRUE(names("!!!").empty());
  EXPECT_TRUE(names("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F").empty());  // only non-ASCII letters
}

// "beta", "Beta", "Zeta" and "Éxeta" only contain "eta", so each scores 550. "eta" is equal to the
// query and its URL starts with it, giving 1800 + 500. Ties go by raw name bytes: "Beta" < "Zeta"
// < "beta" < 0xC3... The two "Zeta" items are ordered by id, "3" before "6", and the URL "x" adds
// nothing.
TEST_F(VaultSearchTest, OrdersByScoreThenNameBytesThenIdThenViewOrder) {
  std::vector<BwItem> listed;
  listed.push_back(login("1", "beta", {}, std::nullopt, std::nullopt));  // contains "eta": 550
  listed.push_back(login("2", "Beta", {}, std::nullopt, std::nullopt));  // 550, sorts before "beta"
  listed.push_back(login("3", "Zeta", {}, std::nullopt, std::nullopt));  // 550
  listed.push_back(
      login("4", "\xC3\x89xeta", {}, std::nullopt, std::nullopt));  // Éxeta: bytes above 'z'
  listed.push_back(login("5", "eta", {"eta.example"}, std::nullopt, std::nullopt));  // 1800 + 500
  listed.push_back(login("6", "Zeta", {"x"}, std::nullopt, std::nullopt));  // same name, later id
  store(std::move(listed));
  EXPECT_EQ(names("eta"),
            (std::vector<std::string>{"eta", "Beta", "Zeta", "Zeta", "beta", "\xC3\x89xeta"}));

  auto results = vault_search(session, vault, clock, "eta", std::nullopt);
  ASSERT_TRUE(results.ok());
  // Positions 2 and 3 hold the two "Zeta" items, ordered by id.
  EXPECT_EQ(results.value()[2].id, item_id(kEmail, "3"));
  EXPECT_EQ(results.value()[3].id, item_id(kEmail, "6"));
}

// "mail" and "mailbox" both only contain "ail" and score 550 each; the shorter "Mail" sorts first
// as a byte prefix. The two "dup" items share name and id, so search returns both in view order,
// although a lookup by id finds only the later one.
TEST_F(VaultSearchTest, ShorterNameFirstAndEqualHitsKeepViewOrder) {
  std::vector<BwItem> listed;
  listed.push_back(login("m", "Mailbox", {}, std::nullopt, std::nullopt));
  listed.push_back(login("dup", "Mail", {"first.example"}, std::nullopt, std::nullopt));
  listed.push_back(login("dup", "Mail", {"second.example"}, std::nullopt, std::nullopt));
  store(std::move(listed));
  auto results = vault_search(session, vault, clock, "ail", std::nullopt);
  ASSERT_TRUE(results.ok());
  ASSERT_EQ(results.value().size(), 3U);
  EXPECT_EQ(results.value()[0].urls, std::vector<std::string>{"first.example"});
  EXPECT_EQ(results.value()[1].urls, std::vector<std::string>{"second.example"});
  EXPECT_EQ(results.value()[2].name, "Mailbox");
}

TEST_F(VaultSearchTest, LimitsTheNumberOfResults) {
  std::vector<BwItem> listed;
  for (int i = 0; i < 25; ++i) {
    // The names run from "hit y" for i = 0 down to "hit a" for i = 24 ('y' - 24 = 'a'), all with
    // the same score.
    listed.push_back(login(std::to_string(i), "hit " + std::string(1, static_cast<char>('y' - i)),
                           {}, std::nullopt, std::nullopt));
  }
  store(std::move(listed));
  struct LimitCase {
    std::optional<std::uint64_t> limit;
    std::size_t count;
  };
  for (const LimitCase& c :
       std::vector<LimitCase>{{std::nullopt, 20}, {0, 1}, {1, 1}, {5, 5}, {20, 20}, {50, 20}}) {
    EXPECT_EQ(names("hit", c.limit).size(), c.count) << c.limit.value_or(999);
  }
  // The twenty that come back are the first twenty of the whole order.
  const std::vector<std::string> first = names("hit");
  std::vector<std::string> all;
  for (int i = 0; i < 25; ++i) all.push_back("hit " + std::string(1, static_cast<char>('y' - i)));
  std::sort(all.begin(), all.end());
  // Equal scores order by name, so the twenty are "hit a" to "hit t".
  EXPECT_EQ(first, std::vector<std::string>(all.begin(), all.begin() + 20));
}

// Without a session even "ab" and "!!!", which would find nothing, are rejected; the session check
// comes first.
TEST_F(VaultSearchTest, WithoutASessionEveryQueryIsRejected) {
  std::vector<BwItem> listed;
  listed.push_back(login("1", "alpha", {}, std::nullopt, std::nullopt));
  store(std::move(listed));
  clear_session(session, vault);
  const std::vector<std::string> rejected{"rejected: Vault is locked or session expired"};
  for (const std::string_view query : {"alpha", "ab", "!!!"})
    EXPECT_EQ(names(query), rejected) << query;
  auto result = vault_search(session, vault, clock, "alpha", std::nullopt);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, "unauthenticated");
}

TEST_F(VaultSearchTest, AnExpiredSessionIsRejectedAndClearsTheCache) {
  std::vector<BwItem> listed;
  listed.push_back(login("1", "alpha", {}, std::nullopt, std::nullopt));
  store(std::move(listed));
  // Advancing exactly the 3600 s lifetime expires the token. The rejected search also empties the
  // view and unsets last sync.
  clock.advance(std::chrono::hours(1));
  EXPECT_EQ(names("alpha"),
            std::vector<std::string>{"rejected: Vault is locked or session expired"});
  EXPECT_TRUE(vault.items.empty());
  EXPECT_FALSE(vault.last_sync_unix.has_value());
}

// Listed id "1" under two accounts gives two distinct full ids, and both are found.
TEST_F(VaultSearchTest, SpansEveryCachedAccountAndAnEmptyCacheFindsNothing) {
  EXPECT_TRUE(names("shared").empty());
  std::vector<BwItem> first;
  first.push_back(login("1", "Shared A", {}, std::nullopt, std::nullopt));
  store_cache_entry(vault, account_key("a@example.com"), std::move(first), 100);
  std::vector<BwItem> second;
  second.push_back(login("1", "Shared B", {}, std::nullopt, std::nullopt));
  store_cache_entry(vault, account_key("b@example.com"), std::move(second), 200);
  EXPECT_EQ(names("shared"), (std::vector<std::string>{"Shared A", "Shared B"}));
}

// "Visa" equals the query (1800) and outranks "Visa portal" (900 + 300). Keys come in a fixed
// order and absent fields are null. The card number, CVV and password never appear, only
// card_last4.
TEST_F(VaultSearchTest, ResultJsonListsEveryKeyInOrderWithNulls) {
  BwItem card;
  card.id = "c1";
  card.name = "Visa";
  card.item_type = "card";
  card[SecretField::card_brand] = SecretString(std::string_view("Visa"));
  card[SecretField::card_number] = SecretString(std::string_view("4111 1111 1111 1234"));
  card[SecretField::card_cvv] = SecretString(std::string_view("999"));
  std::vector<BwItem> listed;
  listed.push_back(std::move(card));
  listed.push_back(login("l1", "Visa portal", {"https://visa.example"}, "jane", "secret-pw"));
  store(std::move(listed));

  auto results = vault_search(session, vault, clock, "visa", std::nullopt);
  ASSERT_TRUE(results.ok());
  EXPECT_EQ(
      to_json(results.value()).dump(),
      R"([{"id":"bitwarden::a@example.com::https://vault.example::c1","name":"Visa","item_type":"card",)"
      R"("urls":[],"username":null,"card_brand":"Visa","card_last4":"1234","card_exp_month":null,)"
      R"("card_exp_year":null},)"
      R"({"id":"bitwarden::a@example.com::https://vault.example::l1","name":"Visa portal",)"
      R"("item_type":"login","urls":["https://visa.example"],"username":"jane","card_brand":null,)"
      R"("card_last4":null,"card_exp_month":null,"card_exp_year":null}])");
}

// An absent limit means 20, and any other value is clamped into 1..20.
TEST(EffectiveSearchLimit, ClampsToOneAndTwenty) {
  EXPECT_EQ(effective_search_limit(std::nullopt), 20U);
  EXPECT_EQ(effective_search_limit(0), 1U);
  EXPECT_EQ(effective_search_limit(7), 7U);
  EXPECT_EQ(effective_search_limit(21), 20U);
  EXPECT_EQ(effective_search_limit(UINT64_MAX), 20U);
}

// The one-pass scan of the index must agree with scoring each item and stable-sorting all hits,
// for every limit: the fewer hits are kept, the sooner the scan passes items over as unable to
// beat them, and the more ties of score and name decide at that edge.
TEST(SearchVaultView, AgreesWithAStableSortOfEveryScoredItem) {
  VaultState vault;
  store_cache_entry(vault, account_key("a@example.com"),
                    bench::to_bw_items(bench::make_synthetic_vault(1500, 7)), 1);
  store_cache_entry(vault, account_key("b@example.com"),
                    bench::to_bw_items(bench::make_synthetic_vault(500, 8)), 2);

  for (const std::string_view query :
       {"git", "com", "alice", "login", "https://", "smith@example.com", "visa", "mail", "e.c",
        "github", "booking.com", "example.com", "zqxj", "untitled", "r a", "o/login"}) {
    const std::string normalized = normalize_search_text(query);
    std::vector<std::pair<std::uint16_t, const VaultItem*>> hits;
    for (const VaultItem& item : vault.items) {
      if (const std::uint16_t score = score_item(item, normalized); score > 0)
        hits.emplace_back(score, &item);
    }
    // The reference order: score descending, then name bytes, then id. stable_sort leaves full
    // ties in view order.
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first > b.first;
      if (a.second->name() != b.second->name()) return a.second->name() < b.second->name();
      return a.second->id() < b.second->id();
    });
    // Each limit must return exactly the first limit hits of the reference, or all of them when
    // there are fewer.
    for (const std::size_t limit : {1U, 2U, 7U, 20U}) {
      std::vector<std::string> expected;
      for (std::size_t i = 0; i < std::min(hits.size(), limit); ++i)
        expected.emplace_back(hits[i].second->id());

      std::vector<std::string> found;
      for (const SearchResult& result : search_vault_view(vault, query, limit))
        found.push_back(result.id);
      EXPECT_EQ(found, expected) << query << " limit " << limit;
    }
  }
}

}  // namespace
}  // namespace brisko
