/*
 * Exercises vault_totp_codes, which checks the session, trims and deduplicates the requested ids,
 * and reads the wall clock once. It then computes a code for each cached item whose TOTP secret it
 * can use. Two smaller pieces are also tested: the JSON writer totp_codes_json and the secret
 * lookup cached_totp_secret. put_item builds cache entries, the view and its record index by hand,
 * and CountingClock counts wall-clock reads so tests can see when the clock is consulted.
 */
#include "commands/vault_totp_codes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.hpp"
#include "session/session_token.hpp"
#include "vault/cached_totp_secret.hpp"
#include "vault/record_index.hpp"

namespace brisko {
namespace {

using std::chrono::seconds;

const std::string kSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";  // RFC 6238's SHA-1 seed

// Puts an item with `totp` (or none) under exactly `id`, an entry of its own, and rebuilds the
// view and its index as a store would; a listing's ids would carry an account's prefix. The caller
// holds the vault lock.
void put_item(VaultState& vault, const std::string& id, const std::optional<std::string>& totp) {
  // There is one entry per id, and putting an id again replaces its item. The view is rebuilt from
  // every entry, so items put earlier stay visible.
  CacheEntry& entry = vault.cache[CacheKey{"test", id, ""}];
  VaultItemTexts texts;
  texts.id = id;
  SecretFieldTexts fields{};
  // An absent secret is stored as an empty field, for which cached_totp_secret returns nothing.
  fields[field_index(SecretField::totp)] = totp ? std::string_view(*totp) : std::string_view{};
  fields[field_index(SecretField::password)] = "pw";
  // Plain texts and secret fields go into separate storage areas of the entry, each sized from the
  // item before packing.
  char* const packed = entry.storage.text_bytes(VaultItem::packed_size(texts));
  VaultItem::pack(texts, packed);
  char* const record = entry.storage.secret_bytes(VaultItem::record_size(fields));
  VaultItem::pack_record(fields, record);
  entry.items.assign(1, VaultItem(packed, record));
  vault.items.clear();
  for (const auto& [key, each] : vault.cache) vault.items.append(each.items);
  // The index covers the whole rebuilt view as one range.
  vault.records = build_record_index(vault.items, {ViewRange{0, vault.items.size()}});
}

void clear_items(VaultState& vault) {
  vault.items.clear();
  vault.records = RecordIndex{};
  vault.cache.clear();
}

// A manual clock that counts the wall-clock reads.
class CountingClock final : public platform::Clock {
 public:
  [[nodiscard]] platform::MonotonicInstant monotonic_now() const override {
    return inner.monotonic_now();
  }
  [[nodiscard]] platform::WallInstant wall_now() const override {
    ++wall_reads;
    return inner.wall_now();
  }
  platform::ManualClock inner;
  // This field is atomic and mutable because wall_now is const and is called from several reader
  // threads in the concurrency test.
  mutable std::atomic<int> wall_reads{0};
};

class VaultTotpCodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_session_token(session, SecretString(std::string_view("token")), 3600, clock);
    // At 59 seconds past the epoch a 30-second period has one second left, since 30 - 59 % 30 = 1,
    // hence the "/30/1" in the expectations.
    at(59);
  }

  void at(std::int64_t unix_seconds) {
    clock.inner.set_wall(platform::WallInstant{} + seconds(unix_seconds));
  }

  void store(const std::string& id, std::optional<std::string> totp) {
    std::lock_guard lock(vault.mutex);
    put_item(vault, id, totp);
  }

  // itemId -> "code/periodSec/expiresInSec", in reply order.
  std::vector<std::pair<std::string, std::string>> codes(const std::vector<std::string>& ids) {
    auto reply = vault_totp_codes(session, vault, clock, ids);
    EXPECT_TRUE(reply.ok());
    std::vector<std::pair<std::string, std::string>> out;
    if (!reply.ok()) return out;
    for (const TotpCode& entry : *reply) {
      out.emplace_back(entry.item_id, std::string(entry.code.view()) + "/" +
                                          std::to_string(entry.period_sec) + "/" +
                                          std::to_string(entry.expires_in_sec));
    }
    return out;
  }

  SessionState session;
  VaultState vault;
  CountingClock clock;
};

using Entries = std::vector<std::pair<std::string, std::string>>;

TEST_F(VaultTotpCodesTest, RejectsWithoutSessionEvenForAnEmptyList) {
  SessionState no_session;
  store("a", kSecret);
  for (const std::vector<std::string>& ids :
       {std::vector<std::string>{}, std::vector<std::string>{"a"}}) {
    // The session check comes first, even when there is nothing to compute.
    const auto reply = vault_totp_codes(no_session, vault, clock, ids);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), make_error("unauthenticated", "Vault is locked or session expired"));
  }
}

TEST_F(VaultTotpCodesTest, EmptyOrBlankListGivesAnEmptyArrayWithoutReadingTheClock) {
  EXPECT_EQ(codes({}), Entries{});
  // Ids made only of whitespace, the ideographic space included, count as empty; with nothing
  // left, the clock is never read.
  EXPECT_EQ(codes({"", "  ", "\t\u3000"}), Entries{});
  EXPECT_EQ(clock.wall_reads, 0);
}

TEST_F(VaultTotpCodesTest, TrimsAndDeduplicatesIdsInOrderOfFirstAppearance) {
  store("a", kSecret);
  store("b", "otpauth://totp/x?secret=" + kSecret + "&digits=8");
  // " b " and "\ta\n" match b and a after trimming. Repeats are dropped, and the first appearance
  // sets the order. The digits parameter gives b an eight-digit code.
  EXPECT_EQ(codes({" b ", "a", "b", "\ta\n", "", "a "}),
            (Entries{{"b", "94287082/30/1"}, {"a", "287082/30/1"}}));
  EXPECT_EQ(clock.wall_reads, 1);  // one reading for every code of the reply
}

TEST_F(VaultTotpCodesTest, LeavesOutUnusableItemsAndKeepsTheOthersUnchanged) {
  store("plain", kSecret);
  store("steam", "steam://" + kSecret);
  store("steam8", "otpauth://totp/x?secret=" + kSecret + "&algorithm=STEAM&digits=8");
  // Query keys and the algorithm name are matched without regard to case.
  store("sha256",
        "otpauth://totp/"
        "x?SECRET=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA&ALGORITHM=sha256&DIGITS=8");
  store("one-char", "A");
  store("hotp", "otpauth://hotp/x?secret=" + kSecret);
  store("https", "https://example.com/" + kSecret);
  store("no-totp", std::nullopt);
  const Entries usable = {{"plain", "287082/30/1"},
                          {"steam", "PV9M4/30/1"},
                          {"steam8", "PV9M4J52/30/1"},
                          {"sha256", "46119246/30/1"}};
  EXPECT_EQ(codes({"plain", "steam", "steam8", "sha256"}), usable);
  // Unusable or missing items are left out without failing the request, and they do not change the
  // codes of the usable ones.
  EXPECT_EQ(codes({"one-char", "plain", "hotp", "steam", "missing", "steam8", "https", "no-totp",
                   "sha256"}),
            usable);
}

TEST_F(VaultTotpCodesTest, ExpiresInSecRunsFromThePeriodDownToOne) {
  store("m", "otpauth://totp/x?secret=" + kSecret + "&period=60");
  struct Case {
    std::int64_t time;
    std::uint64_t expires_in;
  };
  // expires_in is the period minus the time's remainder. 1'700'000'040 is a multiple of 60, giving
  // 60; one second later gives 59; at 1'700'000'099 the remainder is 59, giving 1.
  const Case cases[] = {{1'700'000'040, 60},
                        {1'700'000'041, 59},
                        {1'700'000'099, 1},
                        {1'700'000'100, 60},
                        {-5, 60}};  // before 1970 the clock reads 0
  for (const Case& c : cases) {
    at(c.time);
    auto reply = vault_totp_codes(session, vault, clock, {"m"});
    ASSERT_TRUE(reply.ok());
    ASSERT_EQ(reply->size(), 1u);
    EXPECT_EQ((*reply)[0].period_sec, 60u);
    EXPECT_EQ((*reply)[0].expires_in_sec, c.expires_in) << c.time;
  }
}

TEST(TotpCodesJson, WritesCompactEntriesInOrder) {
  std::vector<TotpCode> codes;
  codes.push_back(TotpCode{"p::a::s::1", SecretString(std::string_view("012345")), 30, 7});
  codes.push_back(TotpCode{"quote\"d", SecretString(std::string_view("PV9M4")), 60, 60});
  // Keys are camelCase, quotes in ids are escaped, and no whitespace separates the tokens.
  EXPECT_EQ(totp_codes_json(codes).view(),
            R"([{"itemId":"p::a::s::1","code":"012345","periodSec":30,"expiresInSec":7},)"
            R"({"itemId":"quote\"d","code":"PV9M4","periodSec":60,"expiresInSec":60}])");
  EXPECT_EQ(totp_codes_json({}).view(), "[]");
}

TEST(CachedTotpSecret, CopiesTheStoredTextOrNothing) {
  VaultState vault;
  // No lock is taken, because this vault is local to the test and no other thread can see it.
  put_item(vault, "with", "otpauth://totp/x?secret=A");
  put_item(vault, "without", std::nullopt);
  EXPECT_EQ(cached_totp_secret(vault, "with")->view(), "otpauth://totp/x?secret=A");
  EXPECT_FALSE(cached_totp_secret(vault, "without").has_value());
  EXPECT_FALSE(cached_totp_secret(vault, "missing").has_value());
  EXPECT_FALSE(cached_totp_secret(vault, " with").has_value());  // looked up exactly as given
}

// Code requests while the secrets are replaced under the vault lock: every reply is whole, with
// one consistent view of the cache.
TEST_F(VaultTotpCodesTest, ConcurrentRequestsSeeWholeCacheStates) {
  store("a", kSecret);
  store("b", kSecret);
  std::atomic<bool> stop{false};
  // After each lock release the writer leaves either both items or none. So a reply with exactly
  // one code, or a failed reply, could only come from a read that saw the cache half replaced.
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      std::lock_guard lock(vault.mutex);
      clear_items(vault);
      if (i % 2 == 0) {
        put_item(vault, "a", kSecret);
        put_item(vault, "b", kSecret);
      }
    }
    stop = true;
  });
  std::vector<std::thread> readers;
  std::atomic<int> torn{0};
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        auto reply = vault_totp_codes(session, vault, clock, {"a", "b"});
        // An empty reply is a whole state too: the one right after a clear.
        if (!reply.ok() || reply->size() == 1) ++torn;
      }
    });
  }
  writer.join();
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace brisko
