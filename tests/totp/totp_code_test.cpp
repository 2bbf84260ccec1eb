/*
 * Checks generate_totp_code against the published RFC 6238 and RFC 4226 vectors, then checks
 * digit-count limits, the Steam character output and the period check. It also confirms that
 * parameters parsed from steam, otpauth and loosely written base32 texts produce the expected
 * codes. code_at turns both success and failure into one string, so each case compares with a
 * single EXPECT_EQ.
 */
#include "totp/totp_code.hpp"

#include <gtest/gtest.h>

#include <string>

#include "totp/totp_params.hpp"

namespace brisko {
namespace {

// The three seeds are the ASCII keys that RFC 6238 pairs with SHA-1, SHA-256 and SHA-512: 20, 32
// and 64 bytes, each cycling through the digits.
const std::string kSeed20 = "12345678901234567890";
const std::string kSeed32 = "12345678901234567890123456789012";
const std::string kSeed64 = "1234567890123456789012345678901234567890123456789012345678901234";

TotpParams params_of(const std::string& key, TotpAlgorithm algorithm, std::uint32_t digits,
                     std::uint64_t period) {
  return TotpParams{SecretString(key), algorithm, digits, period};
}

// An error becomes "error: " plus its message, so expected failures sit in the same tables as
// codes.
std::string code_at(const TotpParams& params, std::uint64_t time) {
  auto code = generate_totp_code(params, time);
  return code.ok() ? std::string(code->view()) : "error: " + code.error();
}

// Times are counted in 30-second steps, so 59 is counter 1 and 1111111109 is the last second of
// its step, while 1111111111 starts the next one.
TEST(GenerateTotpCode, MatchesRfc6238AppendixB) {
  struct Case {
    std::uint64_t time;
    const char* sha1;
    const char* sha256;
    const char* sha512;
  };
  const Case cases[] = {
      {59, "94287082", "46119246", "90693936"},
      {1111111109, "07081804", "68084774", "25091201"},
      {1111111111, "14050471", "67062674", "99943326"},
      {1234567890, "89005924", "91819424", "93441116"},
      {2000000000, "69279037", "90698825", "38618901"},
      {20000000000, "65353130", "77737706", "47863826"},
  };
  const auto sha1 = params_of(kSeed20, TotpAlgorithm::Sha1, 8, 30);
  const auto sha256 = params_of(kSeed32, TotpAlgorithm::Sha256, 8, 30);
  const auto sha512 = params_of(kSeed64, TotpAlgorithm::Sha512, 8, 30);
  for (const Case& c : cases) {
    EXPECT_EQ(code_at(sha1, c.time), c.sha1) << c.time;
    EXPECT_EQ(code_at(sha256, c.time), c.sha256) << c.time;
    EXPECT_EQ(code_at(sha512, c.time), c.sha512) << c.time;
  }
}

// With a period of one second the time is the HOTP counter.
TEST(GenerateTotpCode, MatchesRfc4226AppendixD) {
  const char* const codes[] = {"755224", "287082", "359152", "969429", "338314",
                               "254676", "287922", "162583", "399871", "520489"};
  const auto params = params_of(kSeed20, TotpAlgorithm::Sha1, 6, 1);
  // With a period of 1, each counter value is passed as the time, so codes[counter] is the RFC
  // 4226 code for that counter.
  for (std::uint64_t counter = 0; counter < std::size(codes); ++counter) {
    EXPECT_EQ(code_at(params, counter), codes[counter]) << counter;
  }
}

TEST(GenerateTotpCode, WritesDigitsAndSteamCharacters) {
  // Time 59 is counter 1, whose truncated value is 1094287082.
  struct Case {
    TotpAlgorithm algorithm;
    std::uint32_t digits;
    const char* code;
  };
  // A decimal code is the truncated value modulo 10^digits, padded with leading zeros. For
  // example, 1094287082 mod 10 is 2, mod 10^8 is 94287082 (the SHA-1 code at 59 above), and 19
  // digits add nine leading zeros.
  const Case cases[] = {
      {TotpAlgorithm::Sha1, 1, "2"},
      {TotpAlgorithm::Sha1, 10, "1094287082"},
      {TotpAlgorithm::Sha1, 19, "0000000001094287082"},  // 10^19 still fits in 64 bits
      {TotpAlgorithm::Sha1, 20, "error: Invalid TOTP digits"},
      {TotpAlgorithm::Sha1, 0, "error: Invalid TOTP digits"},
      {TotpAlgorithm::Steam, 5, "PV9M4"},
      {TotpAlgorithm::Steam, 8, "PV9M4J52"},
      {TotpAlgorithm::Steam, 0, "error: Invalid TOTP digits"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_at(params_of(kSeed20, c.algorithm, c.digits, 30), 59), c.code) << c.digits;
  }
  // A zero period is refused at generation time too, not only when parsing.
  EXPECT_EQ(code_at(params_of(kSeed20, TotpAlgorithm::Sha1, 6, 0), 59),
            "error: TOTP period must be greater than 0");
}

TEST(GenerateTotpCode, SteamCodesFromBothForms) {
  const auto steam_uri = parse_totp_params("steam://GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
  ASSERT_TRUE(steam_uri.ok());
  EXPECT_EQ(code_at(*steam_uri, 59), "PV9M4");
  EXPECT_EQ(code_at(*steam_uri, 1234567890), "VHHQY");

  const auto otpauth = parse_totp_params(
      "otpauth://totp/Steam:me?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&algorithm=STEAM&digits=8");
  ASSERT_TRUE(otpauth.ok());
  EXPECT_EQ(code_at(*otpauth, 59), "PV9M4J52");
}

TEST(GenerateTotpCode, LenientSecretGivesTheSameCodesAsItsCanonicalForm) {
  const auto canonical = parse_totp_params("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
  // Lower case, spaces and trailing padding must give the same key as the canonical text.
  const auto lenient = parse_totp_params("gezd gnbv gy3t qojq gezd gnbv gy3t qojq====");
  ASSERT_TRUE(canonical.ok());
  ASSERT_TRUE(lenient.ok());
  for (const std::uint64_t time : {0ull, 59ull, 1234567890ull}) {
    EXPECT_EQ(code_at(*lenient, time), code_at(*canonical, time)) << time;
  }
  // The defaults (SHA-1, six digits, 30 seconds) at time 59 give counter 1, which is 287082 as in
  // the RFC 4226 table.
  EXPECT_EQ(code_at(*canonical, 59), "287082");
}

}  // namespace
}  // namespace brisko
