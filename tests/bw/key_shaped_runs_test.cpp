#include "bw/key_shaped_runs.hpp"

#include <gtest/gtest.h>

#include <string>

#include "bw/bw_runner.hpp"
#include "bw/bw_status.hpp"

namespace brisko {
namespace {

const std::string kKey =
    "Xb3kP9qLw2Zr7Tn5Vm1Yc8Hd4Jf6Gs0Ae2Ru5Tx8Kq1Lz3Mn7Pb9Wc4Vd6Ye0Sf2Hg5Jh8Ki1Lj3Mk7Nl9Om4Pn6==";

TEST(KeyShapedRuns, RunsOfTwentyBase64CharactersOrMoreAreMasked) {
  const struct {
    std::string text;
    std::string masked;
  } cases[] = {
      {"", ""},
      {"Vault is locked.", "Vault is locked."},
      {kKey, "[hidden]"},
      {"session: " + kKey + ".", "session: [hidden]."},
      // "=" and "/" are base64 characters too, so they join what stands around them.
      {"session=" + kKey, "[hidden]"},
      // 19 characters stay, 20 go; "+", "/" and "=" belong to a run.
      {"abcdefghij123456789 abcdefghij1234567890", "abcdefghij123456789 [hidden]"},
      {"ab+cd/ef=gh+ij/kl=mn", "[hidden]"},
      // Punctuation outside the alphabet ends a run: a path or an address is kept.
      {"/usr/lib/node_modules/@bitwarden/cli", "/usr/lib/node_modules/@bitwarden/cli"},
      {"https://vault.bitwarden.example:8443/api", "https://vault.bitwarden.example:8443/api"},
      {"key-one_" + kKey + "\n" + kKey, "key-one_[hidden]\n[hidden]"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_key_shaped_runs(c.text), c.masked) << c.text;
}

TEST(KeyShapedRuns, TheSyncWarningMasksBothStreams) {
  const BwOutput output{2, SecretString("  Syncing complete? " + kKey + "\n"),
                        SecretString("Session key " + kKey + " rejected\r\n")};
  EXPECT_EQ(bw_sync_failure(output),
            make_error(error_kind::kFailed,
                       "bw sync failed (exit_code=2) stdout=Syncing complete? [hidden] "
                       "stderr=Session key [hidden] rejected"));
}

}  // namespace
}  // namespace brisko
