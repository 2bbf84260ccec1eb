// What `bw` prints can hold a session key. This binary links the freed-block canary search, so
// that every block, when it is released, is searched for the key first: turning `bw`'s streams
// into messages must leave no copy of it behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "bw/bw_runner.hpp"
#include "bw/bw_status.hpp"
#include "freed_block_canary/freed_block_canary.hpp"

namespace brisko {
namespace {

// Key-shaped, and built outside the heap from pieces, so no literal or test copy holds it whole.
char g_key[64] = {};

std::string_view make_key() {
  std::memcpy(g_key, "Zq7Xw3Mk1Pd4Hs6J", 16);
  std::memcpy(g_key + 16, "f9Ga2Ce5Ru8Tx0Lb", 16);
  return {g_key, 32};
}

SecretString stream(std::string_view head, std::string_view key, std::string_view tail) {
  SecretString bytes;
  bytes.append(head);
  bytes.append(key);
  bytes.append(tail);
  return bytes;
}

TEST(BwOutputHygiene, TheSearchFindsTheKeyInAReleasedBlock) {
  const std::string_view key = make_key();
  const testing::CanaryWatch watch{key};
  { const std::string copy(key); }
  EXPECT_EQ(watch.found(), 1U);
}

TEST(BwOutputHygiene, StandardErrorLinesLeaveTheLinesLeftOutNowhere) {
  const std::string_view key = make_key();
  const BwOutput output{1, SecretString(),
                        stream("(node:7) Warning: session ", key, "\nVault is locked.\n")};
  const testing::CanaryWatch watch{key};
  EXPECT_EQ(bw_exit_failure(output),
            make_error(error_kind::kFailed, "bw failed: Vault is locked."));
  EXPECT_EQ(watch.found(), 0U);
}

TEST(BwOutputHygiene, TheSyncWarningLeavesNoCopyOfEitherStream) {
  const std::string_view key = make_key();
  const BwOutput output{1, stream("sync ", key, " failed\n"), stream("  key ", key, "\n")};
  const testing::CanaryWatch watch{key};
  EXPECT_EQ(bw_sync_failure(output).message,
            "bw sync failed (exit_code=1) stdout=sync [hidden] failed stderr=key [hidden]");
  EXPECT_EQ(watch.found(), 0U);
}

}  // namespace
}  // namespace brisko
