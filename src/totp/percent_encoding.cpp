/*
 * Encodes single bytes under the URL percent-encode sets and decodes percent escapes.
 * in_percent_encode_set decides membership, append_percent_encoded writes the byte either as it is
 * or as uppercase %XX, and percent_decode reverses escapes leniently.
 */
#include "totp/percent_encoding.hpp"

namespace brisko {
namespace {

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return 10 + (c - 'A');
  if (c >= 'a' && c <= 'f') return 10 + (c - 'a');
  return -1;
}

}  // namespace

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set) noexcept {
  // Controls, DEL and every non-ASCII byte belong to all four sets; C0Control holds nothing else.
  if (byte < 0x20 || byte > 0x7E) return true;
  if (set == PercentEncodeSet::C0Control) return false;
  const char c = static_cast<char>(byte);
  const bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  switch (set) {
    case PercentEncodeSet::Query:
      return query;
    case PercentEncodeSet::SpecialQuery:
      return query || c == '\'';
    case PercentEncodeSet::Path:
      // Path is the query set plus these six characters.
      return query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case PercentEncodeSet::C0Control:
      break;
  }
  return false;
}

void append_percent_encoded(SecretString& out, char byte, PercentEncodeSet set) {
  const auto b = static_cast<unsigned char>(byte);
  if (!in_percent_encode_set(b, set)) {
    out.push_back(byte);
    return;
  }
  constexpr std::string_view kHex = "0123456789ABCDEF";
  out.push_back('%');
  // High nibble first: a space (0x20) becomes %20 and the byte 0xC3 becomes %C3.
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 0x0F]);
}

SecretString percent_decode(std::string_view text) {
  SecretString out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The i + 2 < size check makes sure both hex digits exist, so a malformed "%G1" or a trailing
    // "%4" is copied as it is.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      // Lowercase digits are accepted: "%2f" gives 2*16+15 = 47, '/'.
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace brisko
