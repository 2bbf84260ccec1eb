#pragma once

#include <string_view>

namespace brisko {

// The tokens of JSON other than strings and brackets: numbers and the literals true, false and
// null, scanned in place by each of our JSON readers.

enum class JsonNumberFault {
  kNone,
  kMissingDigit,          // where the integer part should start (after a minus)
  kMissingFractionDigit,  // after the decimal point
  kMissingExponentDigit,  // after the 'e' and its sign
};

struct JsonNumberScan {
  JsonNumberFault fault = JsonNumberFault::kNone;
  // Where the missing digit should have been.
  const char* at = nullptr;
  // The whole number as written.
  std::string_view lexeme;
  // Neither a fraction nor an exponent.
  bool integral = true;

  explicit operator bool() const noexcept { return fault == JsonNumberFault::kNone; }
};

// Scans the number at `p` as RFC 8259 writes one: an optional minus, an integer part without
// leading zeros, an optional fraction and an optional exponent. On success `p` stands after it; a
// digit that follows a leading zero is not part of the number.
JsonNumberScan scan_json_number(const char*& p, const char* end) noexcept;

// Whether `word` stands at `p`; if so `p` moves past it.
bool scan_json_literal(const char*& p, const char* end, std::string_view word) noexcept;

}  // namespace brisko
