// Proves that no secret of the cache survives in freed memory: this binary links the freed-block
// canary search, so every block handed back is searched for a canary before it is freed.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "freed_block_canary/freed_block_canary.hpp"
#include "vault/vault_cache.hpp"
#include "vault_fixtures.hpp"

namespace brisko {
namespace {

using testing::account_key;

// Both canaries only ever live in string literals and SecretString blocks.
constexpr const char* kEarlier = "canary-earlier-Zq7";
constexpr const char* kLater = "canary-later-Xw3";

class CacheWipeTest : public ::testing::Test {
 protected:
  // Freed blocks holding `canary` while `step` runs.
  template <typename Step>
  static std::size_t freed_with(const char* canary, Step step) {
    const testing::CanaryWatch watch{canary};
    step();
    return watch.found();
  }

  static BwItem item(std::string_view padded_password) {
    BwItem listed;
    listed.id = "dup";
    listed.name = "Item";
    listed[SecretField::password] = SecretString(padded_password);
    listed[SecretField::card_cvv] = SecretString(padded_password);
    return listed;
  }

  VaultState vault;
};

TEST_F(CacheWipeTest, TheProbeSeesAnUnwipedBlock) {
  EXPECT_EQ(freed_with(kEarlier, [] { delete[] std::strcpy(new char[64], kEarlier); }), 1U);
}

TEST_F(CacheWipeTest, ADuplicateIdFindsTheLaterRecordAndFreesTheEarlierOnlyWiped) {
  const std::size_t freed = freed_with(kEarlier, [this] {
    std::vector<BwItem> listed;
    listed.push_back(item(" canary-earlier-Zq7 "));  // trimmed: the listed block is freed too
    listed.push_back(item("canary-later-Xw3"));
    store_cache_entry(vault, account_key("a@example.com"), std::move(listed), 1);
  });
  EXPECT_EQ(freed, 0U);
  EXPECT_EQ(
      testing::cached_text(vault, testing::item_id("a@example.com", "dup"), SecretField::password),
      kLater);
  EXPECT_EQ(freed_with(kEarlier, [this] { clear_vault_cache(vault); }), 0U);
}

// The superseded record is wiped by the store that replaces it, not later with its entry: its
// bytes, just ahead of the later record in the same block, are zeros while the entry lives.
TEST_F(CacheWipeTest, ADuplicateIdsEarlierRecordIsWipedAsSoonAsItIsReplaced) {
  std::vector<BwItem> listed;
  listed.push_back(item(kEarlier));
  listed.push_back(item(kLater));
  store_cache_entry(vault, account_key("a@example.com"), std::move(listed), 1);
  const std::lock_guard lock(vault.mutex);
  ASSERT_EQ(vault.items.size(), 2U);
  const VaultItem& earlier = vault.cache.begin()->second.items.front();
  const VaultItem& later = vault.cache.begin()->second.items.back();
  EXPECT_FALSE(earlier.secret(SecretField::password).has_value());
  EXPECT_FALSE(earlier.secret(SecretField::card_cvv).has_value());
  // One width byte, ten one-byte ends, then the password and the security code.
  const std::size_t earlier_bytes = 1 + kSecretFieldCount + 2 * std::strlen(kEarlier);
  const char* const later_record =
      later.secret(SecretField::password)->data() - (1 + kSecretFieldCount);
  const char* const earlier_record = later_record - earlier_bytes;
  for (std::size_t i = 0; i < earlier_bytes; ++i) ASSERT_EQ(earlier_record[i], 0) << i;
}

TEST_F(CacheWipeTest, ReplacingAnEntryAndClearingLeaveNoSecretInFreedMemory) {
  const std::size_t freed = freed_with(kLater, [this] {
    std::vector<BwItem> first;
    first.push_back(item("canary-later-Xw3"));
    store_cache_entry(vault, account_key("a@example.com"), std::move(first), 1);
    std::vector<BwItem> second;
    second.push_back(
        item("\xE2\x80\x83"
             "canary-later-Xw3"));
    store_cache_entry(vault, account_key("a@example.com"), std::move(second), 2);
    clear_vault_cache(vault);
  });
  EXPECT_EQ(freed, 0U);
  EXPECT_TRUE(vault.records.slots.empty());
}

}  // namespace
}  // namespace brisko
