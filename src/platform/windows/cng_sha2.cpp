#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include "platform/sha2.hpp"

namespace brisko {
namespace {

// BCryptHash (Windows 10) would do this in one call; the open/hash/finish steps also run on
// older systems and under Wine. The hash object is freed by CNG, which wipes its state.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> cng_digest(const wchar_t* algorithm,
                                                      std::string_view bytes) noexcept {
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&provider, algorithm, nullptr, 0))) {
    return std::nullopt;
  }
  std::optional<std::array<std::uint8_t, N>> result;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCRYPT_SUCCESS(::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) {
    bool ok = true;
    // BCryptHashData takes at most 4 GiB per call.
    auto* next = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    std::size_t left = bytes.size();
    while (ok && left > 0) {
      const ULONG chunk = left > 0x4000'0000 ? 0x4000'0000 : static_cast<ULONG>(left);
      ok = BCRYPT_SUCCESS(::BCryptHashData(hash, next, chunk, 0));
      next += chunk;
      left -= chunk;
    }
    std::array<std::uint8_t, N> digest{};
    if (ok && BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(N), 0))) {
      result = digest;
    }
    ::BCryptDestroyHash(hash);
  }
  ::BCryptCloseAlgorithmProvider(provider, 0);
  return result;
}

}  // namespace

std::optional<Sha256Digest> sha256_digest(std::string_view bytes) noexcept {
  return cng_digest<kSha256DigestSize>(BCRYPT_SHA256_ALGORITHM, bytes);
}

std::optional<Sha512Digest> sha512_digest(std::string_view bytes) noexcept {
  return cng_digest<kSha512DigestSize>(BCRYPT_SHA512_ALGORITHM, bytes);
}

}  // namespace brisko
