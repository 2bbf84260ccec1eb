#include "totp/totp_params.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brisko {
namespace {

const std::string kSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";  // "12345678901234567890"
const std::string kKey = "12345678901234567890";

// The label carries a percent-encoded "@", so every case built here also passes through label
// decoding.
std::string otpauth(const std::string& query) {
  return "otpauth://totp/Issuer:me%40example.com?" + query;
}

TEST(ParseTotpParams, ReadsEachFormWithItsDefaults) {
  struct Case {
    std::string text;
    TotpAlgorithm algorithm;
    std::uint32_t digits;
    std::uint64_t period;
  };
  using enum TotpAlgorithm;
  // Plain secrets and otpauth URIs default to SHA-1, six digits and 30 seconds, while Steam
  // defaults to five digits unless digits is given. A "+" in a value decodes to a space that is
  // then trimmed, so "+7" reads as 7. Digits up to 10 are accepted, and a period may be as large
  // as 2^64 - 1. Parameter names match without regard to case, a repeated secret keeps the last
  // value, and a "#" fragment is dropped.
  const Case cases[] = {
      {kSecret, Sha1, 6, 30},
      {"  gezd gnbv gy3t qojq gezd gnbv gy3t qojq====  ", Sha1, 6, 30},
      {otpauth("secret=" + kSecret + "&issuer=Issuer"), Sha1, 6, 30},
      {"otpauth://totp?secret=" + kSecret, Sha1, 6, 30},
      // Names and values in capitals read like lower case.
      {"OTPAUTH://TOTP/L?SECRET=" + kSecret + "&ALGORITHM=SHA256&DIGITS=8&PERIOD=60", Sha256, 8,
       60},
      {otpauth("secret=" + kSecret + "&algorithm=sha256"), Sha256, 6, 30},
      {otpauth("secret=" + kSecret + "&algorithm=%20sha512+"), Sha512, 6, 30},
      {otpauth("secret=" + kSecret + "&algorithm=STEAM"), Steam, 5, 30},
      {otpauth("secret=" + kSecret + "&algorithm=steam&digits=8"), Steam, 8, 30},
      {otpauth("secret=" + kSecret + "&digits=+7&period=+45+"), Sha1, 7, 45},
      {otpauth("secret=" + kSecret + "&digits=1&period=1"), Sha1, 1, 1},
      {otpauth("secret=" + kSecret + "&digits=10&period=18446744073709551615"), Sha1, 10,
       18446744073709551615u},
      {otpauth("secret=GEZD+GNBV%20gy3t%09QOJQ%3d&Secret=" + kSecret), Sha1, 6,
       30},  // last one wins
      {otpauth("secret=" + kSecret.substr(0, 16) + "+" + kSecret.substr(16) + "#frag"), Sha1, 6,
       30},
      {"steam://" + kSecret, Steam, 5, 30},
      {"STEAM://gezdgnbvgy3tqojqgezdgnbvgy3tqojq", Steam, 5, 30},
      {"steam:" + kSecret, Steam, 5, 30},
      {"steam:///" + kSecret + "//", Steam, 5, 30},
  };
  // Every form must decode to the same 20-byte key.
  for (const Case& c : cases) {
    const auto params = parse_totp_params(c.text);
    ASSERT_TRUE(params.ok()) << c.text << ": " << params.error();
    EXPECT_EQ(params->key.view(), kKey) << c.text;
    EXPECT_EQ(params->algorithm, c.algorithm) << c.text;
    EXPECT_EQ(params->digits, c.digits) << c.text;
    EXPECT_EQ(params->period, c.period) << c.text;
  }
}

TEST(ParseTotpParams, NamesTheFirstFailingCheck) {
  struct Case {
    std::string text;
    const char* message;
  };
  const std::string bad = "secret=!!";  // fails only at the very last step
  // A URI must use "//" to have a host, which is why "otpauth:totp" has none. A missing secret
  // parameter outranks a bad algorithm, a bad algorithm outranks bad digits, and bad digits
  // outrank a bad period. 4294967295 still parses as a number and fails the 1-to-10 range, but
  // 4294967296 no longer parses, just as 2^64 does for the period. A single literal plus sign is
  // accepted ("%2B00" reads as zero), but a plus sign alone or doubled is not a number. An empty
  // secret value gets its own message, separate from a missing one.
  const Case cases[] = {
      {"", "Empty TOTP secret"},
      {" \t\u3000 ", "Empty TOTP secret"},
      {"A", "TOTP secret is not valid base32"},           // one character: no byte
      {"JBSW Y3DP:", "TOTP secret is not valid base32"},  // no scheme, so base32
      // Any URL of another scheme is refused, never read as base32.
      {"https://x", "Unsupported TOTP URI scheme"},
      {"JBSWY3DP:", "Unsupported TOTP URI scheme"},
      {"hotp://totp?secret=" + kSecret, "Unsupported TOTP URI scheme"},
      {"otpauth:totp?secret=" + kSecret, "otpauth URI missing host"},
      {"otpauth:/totp?secret=" + kSecret, "otpauth URI missing host"},
      {"otpauth://hotp/L?secret=" + kSecret, "otpauth URI host must be totp"},
      {"otpauth:///totp?secret=" + kSecret, "otpauth URI host must be totp"},
      {"otpauth://hotp/L", "otpauth URI host must be totp"},
      {"otpauth://totp/L", "otpauth URI missing secret parameter"},
      {otpauth("issuer=x&secrets=" + kSecret), "otpauth URI missing secret parameter"},
      {otpauth("algorithm=MD5"), "otpauth URI missing secret parameter"},
      {otpauth(bad + "&algorithm=MD5&digits=x"), "Unsupported TOTP algorithm"},
      {otpauth(bad + "&algorithm="), "Unsupported TOTP algorithm"},
      {otpauth(bad + "&algorithm=SHA-1"), "Unsupported TOTP algorithm"},
      {otpauth(bad + "&digits=0&period=x"), "TOTP digits must be between 1 and 10"},
      {otpauth(bad + "&digits=11"), "TOTP digits must be between 1 and 10"},
      {otpauth(bad + "&digits=4294967295"), "TOTP digits must be between 1 and 10"},
      {otpauth(bad + "&digits=4294967296"), "TOTP digits must be a valid integer"},
      {otpauth(bad + "&digits="), "TOTP digits must be a valid integer"},
      {otpauth(bad + "&digits=%2B"), "TOTP digits must be a valid integer"},
      {otpauth(bad + "&digits=-1"), "TOTP digits must be a valid integer"},
      {otpauth(bad + "&digits=6.0"), "TOTP digits must be a valid integer"},
      {otpauth(bad + "&digits=%2B%2B6"), "TOTP digits must be a valid integer"},
      {otpauth(bad + "&period=0"), "TOTP period must be greater than 0"},
      {otpauth(bad + "&period=%2B00"), "TOTP period must be greater than 0"},
      {otpauth(bad + "&period=18446744073709551616"), "TOTP period must be a valid integer"},
      {otpauth(bad + "&period=30s"), "TOTP period must be a valid integer"},
      {otpauth(bad), "TOTP secret is not valid base32"},
      {otpauth("secret="), "TOTP secret cannot be empty"},
      {otpauth("secret=A"), "TOTP secret is not valid base32"},
      {"steam://", "steam URI missing secret"},
      {"steam:///", "steam URI missing secret"},
      {"steam://A", "TOTP secret is not valid base32"},
  };
  for (const Case& c : cases) {
    const auto params = parse_totp_params(c.text);
    ASSERT_FALSE(params.ok()) << c.text;
    EXPECT_EQ(params.error(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace brisko
