/*
 * Scans JSON numbers and the literals true, false and null in place, moving the caller's pointer
 * only when a token is complete. scan_json_number walks the grammar with its own cursor `at`. On a
 * fault `p` stays where the number began, and the result records where the digit was expected.
 */
#include "core/json_scalar_scanner.hpp"

#include <cstddef>
#include <cstring>

namespace brisko {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

const char* skip_digits(const char* p, const char* end) noexcept {
  while (p < end && is_digit(*p)) ++p;
  return p;
}

}  // namespace

JsonNumberScan scan_json_number(const char*& p, const char* end) noexcept {
  JsonNumberScan scan;
  const char* const start = p;
  const char* at = p;
  const auto missing = [&](JsonNumberFault fault) {
    scan.fault = fault;
    scan.at = at;
    return scan;
  };
  if (at < end && *at == '-') ++at;
  if (at >= end || !is_digit(*at)) return missing(JsonNumberFault::kMissingDigit);
  // A leading 0 ends the integer part. For "012" the lexeme is "0" and `p` stops at the 1, which
  // the caller must then reject.
  at = *at == '0' ? at + 1 : skip_digits(at, end);
  if (at < end && *at == '.') {
    scan.integral = false;
    ++at;
    if (at >= end || !is_digit(*at)) return missing(JsonNumberFault::kMissingFractionDigit);
    at = skip_digits(at, end);
  }
  if (at < end && (*at == 'e' || *at == 'E')) {
    scan.integral = false;
    ++at;
    // For "1e+" the sign is consumed, and the missing digit is reported at `end`.
    if (at < end && (*at == '+' || *at == '-')) ++at;
    if (at >= end || !is_digit(*at)) return missing(JsonNumberFault::kMissingExponentDigit);
    at = skip_digits(at, end);
  }
  scan.lexeme = std::string_view(start, static_cast<std::size_t>(at - start));
  p = at;
  return scan;
}

bool scan_json_literal(const char*& p, const char* end, std::string_view word) noexcept {
  // The length check comes first, so memcmp never reads past `end`.
  if (static_cast<std::size_t>(end - p) < word.size() ||
      std::memcmp(p, word.data(), word.size()) != 0) {
    return false;
  }
  p += word.size();
  return true;
}

}  // namespace brisko
