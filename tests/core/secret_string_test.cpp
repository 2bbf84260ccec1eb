#include "core/secret_string.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// This binary replaces the global deallocation functions so that a test can look at a block's
// bytes at the moment it is handed back to the allocator.
namespace {
struct FreedBlockProbe {
  const void* watched = nullptr;
  std::size_t watched_size = 0;
  std::vector<unsigned char> seen;
  bool freed = false;
};
FreedBlockProbe g_probe;

void inspect_before_free(void* p) {
  if (p != nullptr && p == g_probe.watched) {
    const auto* bytes = static_cast<const unsigned char*>(p);
    g_probe.seen.assign(bytes, bytes + g_probe.watched_size);
    g_probe.freed = true;
  }
}
}  // namespace

void operator delete(void* p) noexcept {
  inspect_before_free(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  inspect_before_free(p);
  std::free(p);
}
void* operator new(std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

namespace brisko {
namespace {

void watch(const SecretString& s) { g_probe = FreedBlockProbe{s.data(), s.capacity(), {}, false}; }

bool all_zero(const std::vector<unsigned char>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

TEST(SecretStringTest, DestroyedSecretLeavesOnlyZerosInItsFreedBlock) {
  {
    SecretString s(std::string_view("hunter2-correct-horse"));
    s.reserve(64);  // spare capacity must be zeroed too
    s.append("-battery");
    watch(s);
  }
  ASSERT_TRUE(g_probe.freed);
  EXPECT_EQ(g_probe.seen.size(), 64u);
  EXPECT_TRUE(all_zero(g_probe.seen));
}

TEST(SecretStringTest, GrowingWipesTheOldBlock) {
  SecretString s(std::string_view("abcd"));
  watch(s);
  s.append(std::string(100, 'x'));  // forces a new block
  ASSERT_TRUE(g_probe.freed);
  EXPECT_TRUE(all_zero(g_probe.seen));
  EXPECT_EQ(s.view(), "abcd" + std::string(100, 'x'));
}

TEST(SecretStringTest, AssignmentWipesTheReplacedValue) {
  SecretString s(std::string_view("old-session-token-value"));
  watch(s);
  s = SecretString(std::string_view("new"));
  ASSERT_TRUE(g_probe.freed);
  EXPECT_TRUE(all_zero(g_probe.seen));
  EXPECT_EQ(s.view(), "new");
}

TEST(SecretStringTest, EvenOneCharacterLivesOnTheHeapNotInline) {
  SecretString s(std::string_view("k"));
  const char* data = s.data();
  const auto* self = reinterpret_cast<const char*>(&s);
  EXPECT_FALSE(data >= self && data < self + sizeof(s));
  SecretString moved(std::move(s));
  EXPECT_EQ(moved.data(), data);  // moving hands the block over; no copy is left behind
  EXPECT_TRUE(s.empty());         // NOLINT(bugprone-use-after-move)
}

TEST(SecretStringTest, ClearZeroesUsedBytesAndKeepsTheBlock) {
  SecretString s(std::string_view("secret"));
  const char* data = s.data();
  s.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.data(), data);
  EXPECT_EQ(std::memcmp(data, "\0\0\0\0\0\0", 6), 0);
}

TEST(SecretStringTest, WipeStringZeroesAStdStringsWholeCapacity) {
  std::string text(200, 's');
  const char* data = text.data();
  const std::size_t capacity = text.capacity();
  wipe_string(text);
  EXPECT_TRUE(text.empty());
  for (std::size_t i = 0; i < capacity; ++i) ASSERT_EQ(data[i], 0) << i;
}

}  // namespace
}  // namespace brisko
