// A store that fails part-way (an allocation that cannot be served) must leave the cache as it
// was and no secret in freed memory: this binary links the test allocator, which makes the Nth
// allocation of a store fail, for every N up to the store's last allocation, and searches every
// released block for the stored passwords.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "freed_block_canary/freed_block_canary.hpp"
#include "vault/search_index.hpp"
#include "vault/vault_cache.hpp"
#include "vault/vault_search.hpp"
#include "vault_fixtures.hpp"

namespace brisko {
namespace {

using testing::account_key;
using testing::login;

std::vector<BwItem> two_logins(const std::string& prefix) {
  std::vector<BwItem> items;
  items.push_back(login(prefix + "-1", prefix + " mail", {"https://" + prefix + ".example/login"},
                        "user@" + prefix, "pw-" + prefix + "-1"));
  items.push_back(login(prefix + "-2", prefix + " bank", {}, std::nullopt, "pw-" + prefix + "-2"));
  return items;
}

std::vector<std::string> view_ids(VaultState& vault) {
  std::vector<std::string> ids;
  for (const VaultItem& item : vault.items) ids.emplace_back(item.id());
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(CacheStoreFailureTest, AStoreThatFailsAnywhereLeavesTheOldCacheWhole) {
  for (long fail_at = 0;; ++fail_at) {
    SCOPED_TRACE("allocation that fails: " + std::to_string(fail_at));
    VaultState vault;
    store_cache_entry(vault, account_key("a@example.com"), two_logins("old-a"), 1);
    store_cache_entry(vault, account_key("b@example.com"), two_logins("b"), 2);
    const std::vector<std::string> before = view_ids(vault);
    std::vector<BwItem> replacement = two_logins("new-a");
    // Padded: the store trims it into a block of its own and releases the listed one.
    replacement.push_back(login("new-a-3", "new a shop", {}, std::nullopt, " pw-new-a-3 "));

    bool stored = true;
    std::size_t freed_with_secret = 0;
    {
      // Both the records the store would replace and the ones it was building.
      const testing::CanaryWatch watch{"pw-old-a-1", "pw-old-a-2", "pw-new-a-1", "pw-new-a-2",
                                       "pw-new-a-3"};
      const testing::FailingAllocation failing{fail_at};
      try {
        store_cache_entry(vault, account_key("a@example.com"), std::move(replacement), 3);
      } catch (const std::bad_alloc&) {
        stored = false;
      }
      replacement.clear();
      freed_with_secret = watch.found();
    }
    EXPECT_EQ(freed_with_secret, 0U);

    // The search sees the old items (rebuilding the index if the failure left it empty).
    const std::vector<SearchResult> found = search_vault_view(vault, "mail", 10);
    const std::lock_guard lock(vault.mutex);
    EXPECT_EQ(testing::view_invariant_violation(vault), "");
    if (!stored) {
      EXPECT_EQ(view_ids(vault), before);
      EXPECT_EQ(vault.last_sync_unix, 2U);
      ASSERT_EQ(found.size(), 2U);
      EXPECT_EQ(testing::cached_text(vault, testing::item_id("a@example.com", "old-a-1"),
                                     SecretField::password),
                "pw-old-a-1");
      continue;
    }
    EXPECT_EQ(vault.items.size(), 5U);
    EXPECT_EQ(vault.last_sync_unix, 3U);
    EXPECT_EQ(testing::cached_text(vault, testing::item_id("a@example.com", "new-a-3"),
                                   SecretField::password),
              "pw-new-a-3");
    EXPECT_GT(fail_at, 0) << "the allocator never failed";
    break;
  }
}

TEST(SearchIndexFailureTest, ARebuildThatFailsAnywhereLeavesAnIndexNoSearchTrusts) {
  VaultState vault;
  store_cache_entry(vault, account_key("a@example.com"), two_logins("a"), 1);
  for (long fail_at = 0;; ++fail_at) {
    SCOPED_TRACE("allocation that fails: " + std::to_string(fail_at));
    SearchIndex index;  // new storage each time, so that every table has to allocate
    bool rebuilt = true;
    {
      const testing::FailingAllocation failing{fail_at};
      try {
        rebuild_search_index(vault.items, index);
      } catch (const std::bad_alloc&) {
        rebuilt = false;
      }
    }
    if (rebuilt) {
      EXPECT_TRUE(search_index_fits(vault.items, index));
      EXPECT_GT(fail_at, 0) << "the allocator never failed";
      break;
    }
    EXPECT_TRUE(index.text.empty());
    EXPECT_TRUE(index.starts.empty());
    EXPECT_TRUE(index.name_rank.empty());
    EXPECT_FALSE(search_index_fits(vault.items, index));
  }
}

TEST(SearchIndexFailureTest, TheFitCheckCountsTheRankTableToo) {
  VaultState vault;
  store_cache_entry(vault, account_key("a@example.com"), two_logins("a"), 1);
  SearchIndex index;
  rebuild_search_index(vault.items, index);
  index.name_rank.pop_back();
  EXPECT_FALSE(search_index_fits(vault.items, index));
}

}  // namespace
}  // namespace brisko
