#include <gtest/gtest.h>

#include "bw/bw_runner.hpp"

namespace brisko {
namespace {

BwOutput output(int exit_code, std::string_view err) {
  return BwOutput{exit_code, SecretString(), SecretString(err)};
}

TEST(BwExitFailure, ExitZeroIsNoFailureWhateverStderrSays) {
  EXPECT_EQ(bw_exit_failure(output(0, "You are not logged in.")), std::nullopt);
}

TEST(BwExitFailure, MessagesFromFilteredStderr) {
  struct Case {
    std::string_view err;
    std::string_view message;
  };
  const Case cases[] = {
      {"You are not logged in.", "bw failed: You are not logged in."},
      {"", "bw returned a non-zero exit code"},
      {" \n\t\r\n\n", "bw returned a non-zero exit code"},
      // Only runtime noise and blank lines.
      {"(node:13850) Warning: Setting the NODE_TLS_REJECT_UNAUTHORIZED environment variable to '0' "
       "makes TLS "
       "insecure.\n\n(node:14093) [DEP0040] DeprecationWarning: The `punycode` module is "
       "deprecated.\n"
       "(Use `node --trace-deprecation ...` to show where the warning was created)\n\n",
       "bw returned a non-zero exit code"},
      {"warning: something\r\nVault is locked.\r\n", "bw failed: Vault is locked."},
      // Two text lines around a blank one, CRLF endings, surrounding blanks.
      {"  First line\r\n\r\n\tSecond line  \r\n", "bw failed: First line Second line"},
      // Case matters for "warning"; the other markers count anywhere in the line.
      {"Warning: kept\nsee punycode here\nuses DeprecationWarning\n", "bw failed: Warning: kept"},
      // A wrong master password as the three measured CLI versions print it: 2026.9.0 logs
      // through its Rust core first, 2025.4.0 and 2024.8.1 say it in one line.
      {"ERROR bitwarden_crypto::keys::master_key: error=The decryption operation failed\n\n"
       "ERROR bitwarden_core::client::internal: error=Cryptography error, The decryption "
       "operation failed\n\n"
       "ERROR bitwarden_core::key_management::crypto: error=Cryptography error, The decryption "
       "operation failed\n\n"
       "Cryptography error, The decryption operation failed",
       "bw failed: Cryptography error, The decryption operation failed"},
      {"Invalid master password.", "bw failed: Invalid master password."},
      // Log lines at every level, with CRLF endings and blanks around them, and nothing else.
      {"  WARN a::b: w\r\nINFO  a_1::b2::c: i\r\n\tDEBUG x::y:\r\nTRACE x::y: t\n",
       "bw returned a non-zero exit code"},
      // A log line among runtime noise still leaves only the sentence.
      {"(node:1) Warning: x\nERROR a::b: e\nVault is locked.", "bw failed: Vault is locked."},
      // Only a level word, blanks, a path of two names or more and a colon make a log line.
      {"ERROR: no path\nERROR a: one name\nERROR a::b no colon\nerror a::b: lower case\n"
       "ERRORa::b: no blank\nERROR a::: empty name\nFATAL a::b: other word",
       "bw failed: ERROR: no path ERROR a: one name ERROR a::b no colon error a::b: lower case "
       "ERRORa::b: no blank ERROR a::: empty name FATAL a::b: other word"},
      // Invalid UTF-8 becomes U+FFFD; Unicode blanks (no-break space, ideographic space) are
      // trimmed.
      {"bad \xff byte\n\xc2\xa0\xe3\x80\x80 spaced \xc2\xa0",
       "bw failed: bad \xef\xbf\xbd byte spaced"},
  };
  for (const Case& c : cases) {
    const std::optional<CommandError> failure = bw_exit_failure(output(1, c.err));
    ASSERT_TRUE(failure.has_value()) << c.err;
    EXPECT_EQ(failure->kind, "failed") << c.err;
    EXPECT_EQ(failure->message, c.message) << c.err;
  }
}

TEST(BwExitFailure, AnyNonZeroCodeFails) {
  for (const int code : {1, 2, 127, -1, 255}) {
    EXPECT_TRUE(bw_exit_failure(output(code, "x")).has_value()) << code;
  }
}

}  // namespace
}  // namespace brisko
