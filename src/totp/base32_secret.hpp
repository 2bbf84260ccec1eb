#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/secret_string.hpp"

namespace brisko {

// The key bytes of a base32 (RFC 4648 alphabet) TOTP secret, read leniently the way people copy
// them: white space anywhere and "=" padding anywhere are ignored, letters in either case, and
// trailing bits that do not fill a byte are dropped. At least one byte, or the message.
Result<SecretString, std::string> decode_totp_secret(std::string_view text);

}  // namespace brisko
