/*
 * Computes SHA-1 in software. sha1_digest feeds each full 64-byte block of the input to
 * Sha1State::compress. It then builds one or two padding blocks from the remaining bytes and the
 * bit length, and compresses those too. Finally it writes the five state words big-endian into the
 * 20-byte digest and wipes the padding buffer, message schedule and state, so no trace of the
 * input is left.
 */
#include "totp/sha1.hpp"

#include <cstring>

#include "core/secret_string.hpp"

namespace brisko {
namespace {

// n is 1, 5 or 30 here, never 0 or 32, so neither shift is by the full width.
constexpr std::uint32_t rotl(std::uint32_t x, int n) noexcept { return (x << n) | (x >> (32 - n)); }

std::uint32_t load_be32(const std::uint8_t* p) noexcept {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// h starts at the standard initial values and accumulates across blocks. w is the message
// schedule, kept as a member so it can be wiped after the last block.
struct Sha1State {
  std::array<std::uint32_t, 5> h{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  std::array<std::uint32_t, 80> w{};

  void compress(const std::uint8_t* block) noexcept {
    // Loads the 64-byte block as 16 big-endian words, then expands them to 80, each the XOR of
    // four earlier words rotated left by one.
    for (std::size_t t = 0; t < 16; ++t) w[t] = load_be32(block + 4 * t);
    for (std::size_t t = 16; t < 80; ++t)
      w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    std::uint32_t a = h[0];
    std::uint32_t b = h[1];
    std::uint32_t c = h[2];
    std::uint32_t d = h[3];
    std::uint32_t e = h[4];
    for (std::size_t t = 0; t < 80; ++t) {
      std::uint32_t f = 0;
      std::uint32_t k = 0;
      // Four rounds of 20 steps, each with its own function and constant: choose, parity,
      // majority, parity.
      if (t < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999u;
      } else if (t < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1u;
      } else if (t < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDCu;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6u;
      }
      const std::uint32_t temp = rotl(a, 5) + f + e + k + w[t];
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = temp;
    }
    // Adds this block's result into the running state, modulo 2^32.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
};

}  // namespace

Sha1Digest sha1_digest(std::string_view bytes) noexcept {
  Sha1State state;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t offset = 0;
  // offset never passes size, so size - offset cannot wrap.
  for (; size - offset >= kSha1BlockSize; offset += kSha1BlockSize) state.compress(data + offset);

  // Padding: 0x80, zeros, then the message length in bits as a 64-bit big-endian number; one or
  // two final blocks depending on how much of the last block the message fills.
  std::array<std::uint8_t, 2 * kSha1BlockSize> tail{};
  const std::size_t rest = size - offset;
  if (rest > 0) std::memcpy(tail.data(), data + offset, rest);
  // rest is at most 63, so the 0x80 byte always lands in the first tail block.
  tail[rest] = 0x80;
  // The 0x80 byte and the 8 length bytes must fit after the message: rest 55 gives 55+1+8 = 64,
  // one block, but rest 56 needs two.
  const std::size_t tail_size =
      rest + 1 + 8 <= kSha1BlockSize ? kSha1BlockSize : 2 * kSha1BlockSize;
  const std::uint64_t bit_length = static_cast<std::uint64_t>(size) * 8u;
  for (std::size_t i = 0; i < 8; ++i) {
    // The length goes in the last 8 bytes, most significant first: a 3-byte message has bit_length
    // 24, so tail[tail_size-1] = 0x18 and the other seven length bytes are zero.
    tail[tail_size - 1 - i] = static_cast<std::uint8_t>(bit_length >> (8 * i));
  }
  for (std::size_t block = 0; block < tail_size; block += kSha1BlockSize) {
    state.compress(tail.data() + block);
  }

  Sha1Digest digest{};
  for (std::size_t i = 0; i < state.h.size(); ++i) {
    digest[4 * i] = static_cast<std::uint8_t>(state.h[i] >> 24);
    digest[4 * i + 1] = static_cast<std::uint8_t>(state.h[i] >> 16);
    digest[4 * i + 2] = static_cast<std::uint8_t>(state.h[i] >> 8);
    digest[4 * i + 3] = static_cast<std::uint8_t>(state.h[i]);
  }
  // The tail holds the end of the message, which inside HMAC is key material.
  secure_zero(tail.data(), tail.size());
  secure_zero(state.w.data(), sizeof state.w);
  secure_zero(state.h.data(), sizeof state.h);
  return digest;
}

}  // namespace brisko
