#pragma once

#include <optional>
#include <string_view>

#include "core/secret_string.hpp"

namespace brisko {

enum class HmacHash { Sha1, Sha256, Sha512 };

// HMAC (RFC 2104) of `message` keyed with `key`, as raw digest bytes. A key longer than the hash's
// block is replaced by its digest first. The padded key and the inner digest live in SecretString,
// so no key-derived byte outlives the call. None only when the digest service fails.
std::optional<SecretString> hmac(HmacHash hash, std::string_view key, std::string_view message);

}  // namespace brisko
