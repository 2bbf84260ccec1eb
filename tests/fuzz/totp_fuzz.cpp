// TOTP texts (plain base32, otpauth:// and steam:// URLs) and the URL reader under them, then the
// code for the time the input starts with, held against a code built on OpenSSL's HMAC. The
// HMAC of our own hashes is held against OpenSSL's for every hash as well.

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "totp/hmac.hpp"
#include "totp/totp_code.hpp"
#include "totp/totp_params.hpp"
#include "totp/url.hpp"

namespace {

const EVP_MD* openssl_hash(brisko::HmacHash hash) {
  switch (hash) {
    case brisko::HmacHash::Sha256:
      return EVP_sha256();
    case brisko::HmacHash::Sha512:
      return EVP_sha512();
    case brisko::HmacHash::Sha1:
      break;
  }
  return EVP_sha1();
}

std::string openssl_hmac(brisko::HmacHash hash, std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const unsigned char* made =
      HMAC(openssl_hash(hash), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
  FUZZ_CHECK(made != nullptr);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

brisko::HmacHash hash_of(brisko::TotpAlgorithm algorithm) {
  switch (algorithm) {
    case brisko::TotpAlgorithm::Sha256:
      return brisko::HmacHash::Sha256;
    case brisko::TotpAlgorithm::Sha512:
      return brisko::HmacHash::Sha512;
    default:
      return brisko::HmacHash::Sha1;
  }
}

// RFC 6238 over RFC 4226's dynamic truncation, written out plainly.
std::optional<std::string> reference_code(const brisko::TotpParams& params, std::uint64_t time) {
  const std::uint64_t counter = time / params.period;
  std::string message(8, '\0');
  for (int i = 0; i < 8; ++i)
    message[static_cast<std::size_t>(i)] = static_cast<char>(counter >> (56 - 8 * i));
  const std::string mac = openssl_hmac(hash_of(params.algorithm), params.key.view(), message);
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(mac[i]));
  };
  const std::size_t offset = byte(mac.size() - 1) & 0x0F;
  std::uint32_t value = (byte(offset) & 0x7F) << 24 | byte(offset + 1) << 16 |
                        byte(offset + 2) << 8 | byte(offset + 3);
  std::string code;
  if (params.algorithm == brisko::TotpAlgorithm::Steam) {
    const std::string_view alphabet = "23456789BCDFGHJKMNPQRTVWXY";
    for (std::uint32_t i = 0; i < params.digits; ++i) {
      code += alphabet[value % alphabet.size()];
      value /= static_cast<std::uint32_t>(alphabet.size());
    }
    return code;
  }
  if (params.digits > 19) return std::nullopt;
  std::uint64_t modulus = 1;
  for (std::uint32_t i = 0; i < params.digits; ++i) modulus *= 10;
  std::string digits = std::to_string(value % modulus);
  return std::string(params.digits - digits.size(), '0') + digits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brisko::fuzz::InputSplitter input(data, size);
  const std::uint64_t time = input.take_u64();
  const std::string_view text = input.rest();

  if (const auto url = brisko::parse_absolute_url(text)) {
    FUZZ_CHECK(!url->scheme.empty());
    for (const char c : url->scheme.view()) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
  }

  for (const auto hash :
       {brisko::HmacHash::Sha1, brisko::HmacHash::Sha256, brisko::HmacHash::Sha512}) {
    const auto ours = brisko::hmac(
        hash, text,
        std::string_view(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 8)));
    FUZZ_CHECK(ours.has_value());
    FUZZ_CHECK(ours->view() == openssl_hmac(hash, text,
                                            std::string_view(reinterpret_cast<const char*>(data),
                                                             std::min<std::size_t>(size, 8))));
  }

  auto params = brisko::parse_totp_params(text);
  if (!params.ok()) {
    FUZZ_CHECK(!params.error().empty());
    return 0;
  }
  FUZZ_CHECK(!params->key.empty());
  FUZZ_CHECK(params->period >= 1);
  FUZZ_CHECK(params->digits >= 1);
  const auto code = brisko::generate_totp_code(*params, time);
  const auto expected = reference_code(*params, time);
  if (!expected) {
    FUZZ_CHECK(!code.ok());
    return 0;
  }
  FUZZ_CHECK(code.ok());
  FUZZ_CHECK(code->view() == *expected);
  return 0;
}
