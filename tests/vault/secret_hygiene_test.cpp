// A refresh holds every secret of the vault in the raw `bw list items` output and in what the
// listing reader builds from it. This binary links the freed-block canary search, so that every
// block, when it is released, is searched for canary secrets first: after a refresh and a clear, no
// released block may still hold one.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bw/bw_runner.hpp"
#include "commands/vault_refresh.hpp"
#include "fake_bw/fake_bw.hpp"
#include "freed_block_canary/freed_block_canary.hpp"
#include "session/session_token.hpp"
#include "shell_doubles/shell_doubles.hpp"
#include "vault/record_index.hpp"
#include "vault/vault_cache.hpp"

namespace {

// The canaries live outside the heap, so that the test's own handling of them makes no copy.
struct Canary {
  char text[48] = {};
  std::size_t size = 0;
};
constexpr std::size_t kCanaryCount = 6;
Canary g_canaries[kCanaryCount];

}  // namespace

namespace brisko {
namespace {

using testing::CanaryWatch;
using testing::FakeBw;
using testing::FakeBwResponse;
using testing::QueuedRuntime;

// Built from pieces at run time, so that no literal of the program holds a whole canary.
void set_canary(std::size_t index, std::string_view head, std::string_view tail) {
  Canary& canary = g_canaries[index];
  std::memcpy(canary.text, head.data(), head.size());
  std::memcpy(canary.text + head.size(), tail.data(), tail.size());
  canary.size = head.size() + tail.size();
}
std::string_view canary(std::size_t index) {
  return {g_canaries[index].text, g_canaries[index].size};
}
enum : std::size_t { kPassword, kTotp, kCardNumber, kNote, kHiddenField, kShortSecret };

class SecretHygieneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_canary(kPassword, "pw-Q7zK", "r3Vx-canary-9Lm2");
    set_canary(kTotp, "JBSWY3DPEHPK", "3PXPCANARYTOTPQ");
    set_canary(kCardNumber, "4917 4830 ", "5261 0078");
    set_canary(kNote, "note-canary-", "HmW8sT2qP0");
    set_canary(kHiddenField, "field-canary-", "Zr5Nc1vB6");
    set_canary(kShortSecret, "Q7zK9", "Lm2x");
  }
  static CanaryWatch watch_all() {
    return CanaryWatch{canary(kPassword), canary(kTotp),        canary(kCardNumber),
                       canary(kNote),     canary(kHiddenField), canary(kShortSecret)};
  }

  // The listing goes into the fake's script before the search is armed: the test's own copies
  // of it are not what this looks for.
  static void script(FakeBw& fake, bool complete) {
    std::string listing = R"([{"id":"a1","name":"Mail","type":1,"notes":")";
    listing.append(canary(kNote));
    listing += R"(","fields":[{"name":"pin","value":")";
    listing.append(canary(kHiddenField));
    listing += R"(","type":1}],"login":{"uris":[{"uri":"https://mail.example"}],)";
    listing += R"("username":"ann","password":" )";
    listing.append(canary(kPassword));
    listing += R"( ","totp":")";
    listing.append(canary(kTotp));
    listing += R"("},"passwordHistory":[{"password":")";
    listing.append(canary(kPassword));
    listing += R"(x"}]},{"id":"c1","type":3,"card":{"number":"  )";
    listing.append(canary(kCardNumber));
    listing += R"(","code":"123"}})";
    listing += complete ? "]" : ",";
    fake.on({"status"}, answer(R"({"userEmail":"ann@example.com","status":"unlocked"})"));
    fake.on({"sync"}, answer("Syncing complete."));
    fake.on({"list", "items"}, answer(std::move(listing)));
  }

  static FakeBwResponse answer(std::string out) {
    FakeBwResponse response;
    response.out = std::move(out);
    return response;
  }
};

TEST_F(SecretHygieneTest, TheSearchFindsACanaryInAReleasedBlock) {
  const CanaryWatch watch = watch_all();
  {
    std::string copy;
    copy.reserve(64);  // one block on the heap, not the inline buffer
    copy.append(canary(kPassword));
  }
  EXPECT_EQ(watch.found(), 1u);
}

TEST_F(SecretHygieneTest, NoReleasedBlockHoldsASecretAfterRefreshAndClear) {
  for (const bool complete : {true, false}) {
    SCOPED_TRACE(complete ? "refresh stored" : "listing rejected as invalid JSON");
    FakeBw fake;
    script(fake, complete);
    const CanaryWatch watch = watch_all();
    {
      SessionState session;
      VaultState vault;
      QueuedRuntime runtime;
      platform::ManualClock clock;
      store_session_token(session, SecretString(std::string_view("session-key")), 600, clock);
      std::optional<bool> stored;
      refresh_vault_cache(session, vault, runtime, clock,
                          [&](Result<RefreshResult> r) { stored = r.ok(); });
      runtime.run_until_idle();
      ASSERT_EQ(stored, complete);
      if (complete) {
        // The secrets did pass through the heap: they are in the cache now.
        const std::lock_guard lock(vault.mutex);
        const VaultItem* login =
            find_view_item(vault, "bitwarden::ann@example.com::default-server::a1");
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(login->secret(SecretField::password), canary(kPassword));
        EXPECT_EQ(login->secret(SecretField::totp), canary(kTotp));
        const VaultItem* card =
            find_view_item(vault, "bitwarden::ann@example.com::default-server::c1");
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->secret(SecretField::card_number), canary(kCardNumber));
      }
      clear_vault_cache(vault);
    }
    EXPECT_EQ(watch.found(), 0u) << "a released block of " << watch.last_found_size()
                                 << " bytes held a canary";
  }
}

// The environment each bw run inherits is read afresh; a short master password or session key
// handed to Brisko in its own environment must not be left behind in the blocks of that copy.
TEST_F(SecretHygieneTest, InheritedSecretVariablesLeaveNoCopyBehind) {
  // Short enough for a string's inline buffer. A moved-from string clears only its first byte, so
  // the search looks for the rest.
  const std::string secret = "s" + std::string(canary(kShortSecret));
  testing::ScopedEnv bw_password("BW_PASSWORD", secret);
  testing::ScopedEnv bw_session("BW_SESSION", secret);
  testing::ScopedEnv bw_other("BW_NOTE", secret);
  // Variables after them, so that the copy's list grows once they are in it.
  std::vector<std::unique_ptr<testing::ScopedEnv>> after;
  for (int i = 0; i < 64; ++i)
    after.push_back(
        std::make_unique<testing::ScopedEnv>("BRISKO_FILLER_" + std::to_string(i), "x"));
  const CanaryWatch watch = watch_all();
  { const auto env = bw_environment({}); }
  EXPECT_EQ(watch.found(), 0u) << "a released block of " << watch.last_found_size()
                               << " bytes held a canary";
}

}  // namespace
}  // namespace brisko
