/*
 * Computes HMAC over SHA-1, SHA-256 or SHA-512. digest_of dispatches to the in-house SHA-1 or the
 * SHA-2 functions, and take_digest moves each digest into a SecretString and wipes the array. hmac
 * then derives the block-sized key and runs the inner and outer hashes.
 */
#include "totp/hmac.hpp"

#include <array>
#include <cstdint>

#include "platform/sha2.hpp"
#include "totp/sha1.hpp"

namespace brisko {
namespace {

template <std::size_t N>
SecretString take_digest(std::array<std::uint8_t, N>& digest) {
  SecretString out(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  secure_zero(digest.data(), digest.size());
  return out;
}

// The SHA-2 functions return an optional array; an empty one is passed on as none, which hmac
// returns as its own none.
template <std::size_t N>
std::optional<SecretString> take_digest(std::optional<std::array<std::uint8_t, N>>& digest) {
  if (!digest) return std::nullopt;
  return take_digest(*digest);
}

std::optional<SecretString> digest_of(HmacHash hash, std::string_view bytes) {
  switch (hash) {
    case HmacHash::Sha1: {
      auto digest = sha1_digest(bytes);
      return take_digest(digest);
    }
    case HmacHash::Sha256: {
      auto digest = sha256_digest(bytes);
      return take_digest(digest);
    }
    case HmacHash::Sha512: {
      auto digest = sha512_digest(bytes);
      return take_digest(digest);
    }
  }
  // Reached only for an HmacHash value outside the three enumerators.
  return std::nullopt;
}

std::size_t block_size(HmacHash hash) noexcept {
  // SHA-256 shares SHA-1's block size, so only SHA-512 needs its own constant.
  return hash == HmacHash::Sha512 ? kSha512BlockSize : kSha1BlockSize;
}

// The key padded with zeros to one block, each byte XORed with `pad`, followed by `tail`.
SecretString padded_key_then(std::string_view block_key, char pad, std::string_view tail) {
  SecretString out;
  out.reserve(block_key.size() + tail.size());
  for (const char c : block_key) out.push_back(static_cast<char>(c ^ pad));
  out.append(tail);
  return out;
}

}  // namespace

std::optional<SecretString> hmac(HmacHash hash, std::string_view key, std::string_view message) {
  const std::size_t block = block_size(hash);
  SecretString block_key;
  if (key.size() > block) {
    auto hashed = digest_of(hash, key);
    if (!hashed) return std::nullopt;
    block_key = std::move(*hashed);
  } else {
    block_key.assign(key);
  }
  // Pads with zero bytes up to the block size, whether the key was short or was replaced by its
  // digest; a key of exactly the block size is unchanged.
  block_key.resize(block);

  // The inner hash is taken over (key XOR 0x36 repeated) followed by the message; the outer hash
  // below uses 0x5c followed by the inner digest.
  const auto inner = digest_of(hash, padded_key_then(block_key.view(), 0x36, message).view());
  if (!inner) return std::nullopt;
  return digest_of(hash, padded_key_then(block_key.view(), 0x5c, inner->view()).view());
}

}  // namespace brisko
