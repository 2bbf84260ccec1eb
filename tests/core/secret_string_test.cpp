#include "core/secret_string.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "freed_block_canary/freed_block_canary.hpp"

// This binary links the freed-block canary search, whose block watch shows a block's bytes at the
// moment it is handed back to the allocator.
namespace brisko {
namespace {

using testing::ReleasedBlockWatch;

bool all_zero(std::span<const unsigned char> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

TEST(SecretStringTest, DestroyedSecretLeavesOnlyZerosInItsFreedBlock) {
  ReleasedBlockWatch released;
  {
    SecretString s(std::string_view("hunter2-correct-horse"));
    s.reserve(64);  // spare capacity must be zeroed too
    s.append("-battery");
    released.start(s.data(), s.capacity());
  }
  ASSERT_TRUE(released.released());
  EXPECT_EQ(released.bytes().size(), 64u);
  EXPECT_TRUE(all_zero(released.bytes()));
}

TEST(SecretStringTest, GrowingWipesTheOldBlock) {
  SecretString s(std::string_view("abcd"));
  ReleasedBlockWatch released;
  released.start(s.data(), s.capacity());
  s.append(std::string(100, 'x'));  // forces a new block
  ASSERT_TRUE(released.released());
  EXPECT_TRUE(all_zero(released.bytes()));
  EXPECT_EQ(s.view(), "abcd" + std::string(100, 'x'));
}

TEST(SecretStringTest, AssignmentWipesTheReplacedValue) {
  SecretString s(std::string_view("old-session-token-value"));
  ReleasedBlockWatch released;
  released.start(s.data(), s.capacity());
  s = SecretString(std::string_view("new"));
  ASSERT_TRUE(released.released());
  EXPECT_TRUE(all_zero(released.bytes()));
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

TEST(SecretStringTest, ShrinkingZeroesTheDroppedBytesSoGrowingBackShowsZeros) {
  SecretString s(std::string_view("hunter2"));
  const char* data = s.data();
  s.resize(3);
  s.resize(7);  // within the capacity: the same block, whose dropped bytes must be zeros now
  EXPECT_EQ(s.data(), data);
  EXPECT_EQ(s.view(), std::string_view("hun\0\0\0\0", 7));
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
