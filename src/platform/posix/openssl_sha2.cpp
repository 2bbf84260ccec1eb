#include <openssl/evp.h>

#include "platform/sha2.hpp"

namespace brisko {
namespace {

// EVP_Digest frees its context with a cleansing free, so no key-derived state stays behind.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> evp_digest(const EVP_MD* md,
                                                      std::string_view bytes) noexcept {
  if (md == nullptr) return std::nullopt;
  std::array<std::uint8_t, N> digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, md, nullptr) != 1 || size != N) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace

std::optional<Sha256Digest> sha256_digest(std::string_view bytes) noexcept {
  return evp_digest<kSha256DigestSize>(EVP_sha256(), bytes);
}

std::optional<Sha512Digest> sha512_digest(std::string_view bytes) noexcept {
  return evp_digest<kSha512DigestSize>(EVP_sha512(), bytes);
}

}  // namespace brisko
