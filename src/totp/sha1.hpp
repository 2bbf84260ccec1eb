#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace brisko {

inline constexpr std::size_t kSha1DigestSize = 20;
inline constexpr std::size_t kSha1BlockSize = 64;

using Sha1Digest = std::array<std::uint8_t, kSha1DigestSize>;

// SHA-1 (FIPS 180-4) of `bytes`. Kept in-house so that the one-time codes of most vault items do
// not depend on a digest service that may refuse SHA-1. The working state is wiped before return,
// because HMAC feeds key material through it.
Sha1Digest sha1_digest(std::string_view bytes) noexcept;

}  // namespace brisko
