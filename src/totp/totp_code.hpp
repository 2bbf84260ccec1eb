#pragma once

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "core/secret_string.hpp"
#include "totp/totp_params.hpp"

namespace brisko {

// The one-time code (RFC 6238 over the RFC 4226 truncation) for `unix_time`: `digits` decimal
// digits, or `digits` characters of the Steam Guard alphabet for TotpAlgorithm::Steam.
Result<SecretString, std::string> generate_totp_code(const TotpParams& params,
                                                     std::uint64_t unix_time);

}  // namespace brisko
