// Proves that no secret of the cache survives in freed memory: this binary replaces the global
// allocation functions, and every block handed back is searched for a canary before it is freed.
#include <gtest/gtest.h>
#include <malloc.h>
#include <string.h>  // memmem

#include <atomic>
#include <cstdlib>
#include <new>
#include <string_view>

#include "vault/vault_cache.hpp"
#include "vault_fixtures.hpp"

namespace {

std::atomic<const char*> g_canary{nullptr};
std::atomic<int> g_freed_with_canary{0};

void probe(void* block) noexcept {
  const char* canary = g_canary.load();
  if (block == nullptr || canary == nullptr) return;
  const std::size_t length = std::string_view(canary).size();
  const std::size_t size = malloc_usable_size(block);
  if (memmem(block, size, canary, length) != nullptr) {
    ++g_freed_with_canary;
    // Otherwise the canary would linger in the free chunk and show up again in whatever block
    // reuses it, long after this finding.
    brisko::secure_zero(block, size);
  }
}

void* allocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void release(void* block) noexcept {
  probe(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }

namespace brisko {
namespace {

using testing::account_key;

// Both canaries only ever live in string literals and SecretString blocks.
constexpr const char* kEarlier = "canary-earlier-Zq7";
constexpr const char* kLater = "canary-later-Xw3";

class CacheWipeTest : public ::testing::Test {
 protected:
  void TearDown() override { g_canary.store(nullptr); }

  // Freed blocks holding `canary` while `step` runs.
  template <typename Step>
  int freed_with(const char* canary, Step step) {
    g_freed_with_canary.store(0);
    g_canary.store(canary);
    step();
    g_canary.store(nullptr);
    return g_freed_with_canary.load();
  }

  static BwItem item(std::string_view padded_password) {
    BwItem listed;
    listed.id = "dup";
    listed.name = "Item";
    listed.password = SecretString(padded_password);
    listed.card_cvv = SecretString(padded_password);
    return listed;
  }

  VaultState vault;
};

TEST_F(CacheWipeTest, TheProbeSeesAnUnwipedBlock) {
  EXPECT_EQ(freed_with(kEarlier, [] { delete[] strcpy(new char[64], kEarlier); }), 1);
}

TEST_F(CacheWipeTest, TheEarlierRecordOfADuplicateIdIsWiped) {
  const int freed = freed_with(kEarlier, [this] {
    std::vector<BwItem> listed;
    listed.push_back(item(" canary-earlier-Zq7 "));  // trimmed: the listed block is freed too
    listed.push_back(item("canary-later-Xw3"));
    store_cache_entry(vault, account_key("a@example.com"), std::move(listed), 1);
  });
  EXPECT_EQ(freed, 0);
  ASSERT_EQ(vault.secrets.size(), 1U);
  EXPECT_EQ(vault.secrets.begin()->second.password->view(), kLater);
}

TEST_F(CacheWipeTest, ReplacingAnEntryAndClearingLeaveNoSecretInFreedMemory) {
  const int freed = freed_with(kLater, [this] {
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
  EXPECT_EQ(freed, 0);
  EXPECT_TRUE(vault.secrets.empty());
}

}  // namespace
}  // namespace brisko
