/*
 * Decodes a base32 TOTP secret into key bytes by pushing five bits per character into a small bit
 * buffer and emitting a byte whenever eight are pending. The words from split_unicode_words are
 * read one after another, which drops the white space between them. The buffer is wiped on both
 * exits.
 */
#include "totp/base32_secret.hpp"

#include <cstdint>

#include "core/text.hpp"

namespace brisko {
namespace {

constexpr int kNotBase32 = -1;

int base32_value(char c) noexcept {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '2' && c <= '7') return 26 + (c - '2');
  return kNotBase32;
}

}  // namespace

Result<SecretString, std::string> decode_totp_secret(std::string_view text) {
  // Invalid UTF-8 has no white space to remove and no base32 digit in it.
  if (!is_valid_utf8(text)) return Failure{std::string("TOTP secret is not valid base32")};
  const auto words = split_unicode_words(text);
  if (words.empty()) return Failure{std::string("TOTP secret cannot be empty")};

  SecretString key;
  // Every 8 characters give 5 bytes; the +1 covers the rounding down.
  key.reserve(text.size() * 5 / 8 + 1);
  std::uint32_t bits = 0;
  unsigned bit_count = 0;
  for (const std::string_view word : words) {
    for (const char c : word) {
      if (c == '=') continue;
      const int value = base32_value(c);
      if (value == kNotBase32) {
        secure_zero(&bits, sizeof bits);
        return Failure{std::string("TOTP secret is not valid base32")};
      }
      // Only the newest 12 bits are kept: at most 7 leftover bits plus 5 new ones, so no pending
      // bit is masked away.
      bits = ((bits << 5) | static_cast<std::uint32_t>(value)) & 0xFFFu;
      bit_count += 5;
      if (bit_count >= 8) {
        bit_count -= 8;
        // Emits the top 8 pending bits. For example, 'M' (12) then 'Y' (24) give 10 bits: the byte
        // 0x66 is emitted and 2 bits remain.
        key.push_back(static_cast<char>((bits >> bit_count) & 0xFFu));
      }
    }
  }
  secure_zero(&bits, sizeof bits);
  // Input of only padding or a single character fills no whole byte and is refused.
  if (key.empty()) return Failure{std::string("TOTP secret is not valid base32")};
  return key;
}

}  // namespace brisko
