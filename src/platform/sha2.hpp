#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brisko {

inline constexpr std::size_t kSha256DigestSize = 32;
inline constexpr std::size_t kSha256BlockSize = 64;
inline constexpr std::size_t kSha512DigestSize = 64;
inline constexpr std::size_t kSha512BlockSize = 128;

using Sha256Digest = std::array<std::uint8_t, kSha256DigestSize>;
using Sha512Digest = std::array<std::uint8_t, kSha512DigestSize>;

// SHA-256 and SHA-512 (FIPS 180-4) from the system: libcrypto on POSIX, CNG on Windows. None only
// when the system library cannot run the digest (no memory, or a provider configuration without
// it).
std::optional<Sha256Digest> sha256_digest(std::string_view bytes) noexcept;
std::optional<Sha512Digest> sha512_digest(std::string_view bytes) noexcept;

}  // namespace brisko
