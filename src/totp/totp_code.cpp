/*
 * Turns TOTP parameters and a Unix time into a code. The time-step counter is HMACed with the key,
 * and dynamic truncation picks four bytes of the MAC as a 31-bit number. That number is written
 * either as zero-padded decimal digits or in the 26-character Steam alphabet.
 */
#include "totp/totp_code.hpp"

#include <array>
#include <limits>
#include <string_view>

#include "totp/hmac.hpp"

namespace brisko {
namespace {

constexpr std::string_view kSteamAlphabet = "23456789BCDFGHJKMNPQRTVWXY";

HmacHash hmac_hash(TotpAlgorithm algorithm) noexcept {
  switch (algorithm) {
    case TotpAlgorithm::Sha256:
      return HmacHash::Sha256;
    case TotpAlgorithm::Sha512:
      return HmacHash::Sha512;
    case TotpAlgorithm::Sha1:
    case TotpAlgorithm::Steam:
      break;
  }
  // Steam codes use HMAC-SHA-1, as Sha1 does.
  return HmacHash::Sha1;
}

// 10^digits, or none when it does not fit in 64 bits.
std::optional<std::uint64_t> power_of_ten(std::uint32_t digits) noexcept {
  std::uint64_t value = 1;
  for (std::uint32_t i = 0; i < digits; ++i) {
    // Stops before an overflow: 10^19 fits and 10^20 does not, so digit counts up to 19 succeed.
    if (value > std::numeric_limits<std::uint64_t>::max() / 10) return std::nullopt;
    value *= 10;
  }
  return value;
}

}  // namespace

Result<SecretString, std::string> generate_totp_code(const TotpParams& params,
                                                     std::uint64_t unix_time) {
  // parse_totp_params never yields these; a direct caller gets a message instead of a division
  // by zero or an empty code.
  if (params.period == 0) return Failure{std::string("TOTP period must be greater than 0")};
  if (params.digits == 0) return Failure{std::string("Invalid TOTP digits")};

  // Time 59 with period 30 gives counter 1, the same for every second from 30 to 59.
  const std::uint64_t counter = unix_time / params.period;
  std::array<char, 8> message{};
  for (std::size_t i = 0; i < message.size(); ++i) {
    // The counter as 8 bytes, most significant first.
    message[i] = static_cast<char>((counter >> (8 * (7 - i))) & 0xFFu);
  }
  const auto mac = hmac(hmac_hash(params.algorithm), params.key.view(),
                        std::string_view(message.data(), message.size()));
  if (!mac) return Failure{std::string("TOTP digest unavailable")};

  const auto byte_at = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(mac->view()[i]));
  };
  // The low nibble of the last MAC byte picks a start from 0 to 15, so offset+3 is at most 18 and
  // stays inside even the 20-byte SHA-1 MAC.
  const std::size_t offset = byte_at(mac->size() - 1) & 0x0Fu;
  // Clearing the top bit keeps the value below 2^31.
  std::uint32_t value = ((byte_at(offset) & 0x7Fu) << 24) | (byte_at(offset + 1) << 16) |
                        (byte_at(offset + 2) << 8) | byte_at(offset + 3);

  SecretString code;
  if (params.algorithm == TotpAlgorithm::Steam) {
    code.reserve(params.digits);
    for (std::uint32_t i = 0; i < params.digits; ++i) {
      // The lowest base-26 digit is written first: a value of 27 gives '3' (index 1), then '3' for
      // the remaining 1, then '2' for each zero after that.
      code.push_back(kSteamAlphabet[value % kSteamAlphabet.size()]);
      value /= static_cast<std::uint32_t>(kSteamAlphabet.size());
    }
    return code;
  }

  const auto modulus = power_of_ten(params.digits);
  if (!modulus) return Failure{std::string("Invalid TOTP digits")};
  // The 31-bit value is below 10^10, so 10 digits keep it whole, padded with leading zeros.
  std::uint64_t number = value % *modulus;
  code.resize(params.digits);
  char* out = code.mutable_data();
  // Filled right to left, so 6 digits of 1234 give "001234".
  for (std::size_t i = params.digits; i > 0; --i) {
    out[i - 1] = static_cast<char>('0' + number % 10);
    number /= 10;
  }
  return code;
}

}  // namespace brisko
