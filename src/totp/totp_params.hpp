#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/secret_string.hpp"

namespace brisko {

// Sha1, Sha256 and Sha512 give decimal codes over HMAC with that hash; Steam gives Steam Guard
// codes over HMAC-SHA-1.
enum class TotpAlgorithm { Sha1, Sha256, Sha512, Steam };

struct TotpParams {
  SecretString key;  // the decoded secret, at least one byte
  TotpAlgorithm algorithm = TotpAlgorithm::Sha1;
  std::uint32_t digits = 6;
  std::uint64_t period = 30;  // seconds, at least 1
};

// Reads the TOTP text stored with an item: a plain base32 secret, an "otpauth://totp/..." URI or a
// "steam://SECRET" URI. Any other URL is refused rather than read as base32. The message names the
// first check that fails.
Result<TotpParams, std::string> parse_totp_params(std::string_view text);

}  // namespace brisko
