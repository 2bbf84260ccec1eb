/*
 * Turns a stored TOTP text into TotpParams. parse_totp_params repairs invalid UTF-8, trims the
 * text and tries to read it as an absolute URL. If that fails, the whole text is a plain base32
 * secret with SHA-1, 6 digits and 30 seconds. steam and otpauth URLs go to their own readers.
 * Every success path ends in with_secret, which decodes the secret and passes on its message when
 * decoding fails.
 */
#include "totp/totp_params.hpp"

#include <limits>
#include <optional>

#include "core/text.hpp"
#include "core/unsigned_decimal.hpp"
#include "totp/base32_secret.hpp"
#include "totp/form_urlencoded.hpp"
#include "totp/url.hpp"

namespace brisko {
namespace {

using ParamsResult = Result<TotpParams, std::string>;

ParamsResult fail(const char* message) { return Failure{std::string(message)}; }

// The secret is decoded last, so a bad algorithm, digits or period is reported before a bad
// secret.
ParamsResult with_secret(std::string_view secret, TotpAlgorithm algorithm, std::uint32_t digits,
                         std::uint64_t period) {
  auto key = decode_totp_secret(secret);
  if (!key) return Failure{std::move(key).error()};
  return TotpParams{std::move(key).value(), algorithm, digits, period};
}

std::optional<TotpAlgorithm> algorithm_named(std::string_view value) {
  // Trimmed and case-insensitive, so " sha256 " selects Sha256.
  const std::string name = ascii_uppercase(trim_unicode(value));
  if (name == "SHA1") return TotpAlgorithm::Sha1;
  if (name == "SHA256") return TotpAlgorithm::Sha256;
  if (name == "SHA512") return TotpAlgorithm::Sha512;
  if (name == "STEAM") return TotpAlgorithm::Steam;
  return std::nullopt;
}

std::string_view trim_slashes(std::string_view text) noexcept {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

ParamsResult steam_params(const ParsedUrl& url) {
  std::string_view secret = url.host ? trim_unicode(url.host->view()) : std::string_view();
  if (secret.empty()) secret = trim_slashes(url.path.view());
  if (secret.empty()) return fail("steam URI missing secret");
  // Steam codes are always 5 characters every 30 seconds.
  return with_secret(secret, TotpAlgorithm::Steam, 5, 30);
}

ParamsResult otpauth_params(const ParsedUrl& url) {
  if (!url.host) return fail("otpauth URI missing host");
  if (!equals_ignore_ascii_case(url.host->view(), "totp"))
    return fail("otpauth URI host must be totp");

  const std::vector<FormPair> pairs =
      url.query ? parse_form_urlencoded(url.query->view()) : std::vector<FormPair>();
  const SecretString* secret = nullptr;
  const SecretString* algorithm = nullptr;
  const SecretString* digits = nullptr;
  const SecretString* period = nullptr;
  // Names match case-insensitively. A repeated name keeps its last value, and unknown names are
  // ignored.
  for (const FormPair& pair : pairs) {
    const std::string name = ascii_lowercase(pair.name);
    if (name == "secret") secret = &pair.value;
    if (name == "algorithm") algorithm = &pair.value;
    if (name == "digits") digits = &pair.value;
    if (name == "period") period = &pair.value;
  }
  if (secret == nullptr) return fail("otpauth URI missing secret parameter");

  TotpAlgorithm chosen = TotpAlgorithm::Sha1;
  if (algorithm != nullptr) {
    const auto named = algorithm_named(algorithm->view());
    if (!named) return fail("Unsupported TOTP algorithm");
    chosen = *named;
  }

  // The default length depends on the algorithm, which is why the algorithm is resolved first.
  std::uint32_t digit_count = chosen == TotpAlgorithm::Steam ? 5 : 6;
  if (digits != nullptr) {
    const auto value = parse_unsigned_decimal(trim_unicode(digits->view()),
                                              std::numeric_limits<std::uint32_t>::max());
    if (!value) return fail("TOTP digits must be a valid integer");
    // 10 digits still fit power_of_ten in generate_totp_code.
    if (*value < 1 || *value > 10) return fail("TOTP digits must be between 1 and 10");
    digit_count = static_cast<std::uint32_t>(*value);
  }

  std::uint64_t seconds = 30;
  if (period != nullptr) {
    const auto value = parse_unsigned_decimal(trim_unicode(period->view()),
                                              std::numeric_limits<std::uint64_t>::max());
    if (!value) return fail("TOTP period must be a valid integer");
    // A zero period would divide by zero in generate_totp_code.
    if (*value == 0) return fail("TOTP period must be greater than 0");
    seconds = *value;
  }

  return with_secret(secret->view(), chosen, digit_count, seconds);
}

}  // namespace

Result<TotpParams, std::string> parse_totp_params(std::string_view text) {
  // Stored texts are valid UTF-8 already; anything else is read as the lossy decoding shows it.
  SecretString decoded;
  // The lossy copy lives in decoded, which outlives every use of text below.
  if (!is_valid_utf8(text)) {
    decoded = decode_utf8_lossy_secret(text);
    text = decoded.view();
  }
  const std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty()) return fail("Empty TOTP secret");

  const auto url = parse_absolute_url(trimmed);
  // Anything without a "letters:" scheme prefix is a plain secret: "JBSW Y3DP" hits a space before
  // any ':' and so is read as base32.
  if (!url) return with_secret(trimmed, TotpAlgorithm::Sha1, 6, 30);
  if (url->scheme.view() == "steam") return steam_params(*url);
  if (url->scheme.view() == "otpauth") return otpauth_params(*url);
  return fail("Unsupported TOTP URI scheme");
}

}  // namespace brisko
