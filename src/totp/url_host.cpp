/*
 * Checks a URL host along three paths. A bracketed text must pass the IPv6 check and is returned
 * as written. The opaque host of a non-special scheme is screened for forbidden bytes and has its
 * control bytes escaped. A special scheme's domain is percent-decoded, ASCII-lowered and screened,
 * and if its last label reads as a number, the whole domain must be a valid IPv4 address.
 */
#include "totp/url_host.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "totp/percent_encoding.hpp"

namespace brisko {
namespace {

bool is_forbidden_host_code_point(char c) noexcept {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char c) noexcept {
  // Compared as unsigned so that bytes from 0x80 up, such as UTF-8 sequences, are allowed while
  // control bytes below 0x20 are not.
  const auto b = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || b < 0x20 || c == '%' || b == 0x7F;
}

bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

int hex_digit(char c) noexcept {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return 10 + (c - 'a');
  if (c >= 'A' && c <= 'F') return 10 + (c - 'A');
  return -1;
}

// Validates an IPv6 literal (the text between the brackets) by the WHATWG IPv6 parser.
bool is_valid_ipv6(std::string_view s) noexcept {
  std::size_t p = 0;
  int piece = 0;
  bool compressed = false;
  // Reads past the end as NUL, which is no digit, ':' or '.', so lookahead needs no bounds check.
  const auto at = [&](std::size_t i) { return i < s.size() ? s[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return false;
    p += 2;
    ++piece;
    compressed = true;
  }
  while (p < s.size()) {
    if (piece == 8) return false;
    // A colon at the start of a piece follows one already eaten after the previous piece, so this
    // is '::'; a second '::' fails.
    if (s[p] == ':') {
      if (compressed) return false;
      ++p;
      ++piece;
      compressed = true;
      continue;
    }
    std::size_t length = 0;
    while (length < 4 && p < s.size() && hex_digit(s[p]) >= 0) {
      ++p;
      ++length;
    }
    // A dot means the digits just read begin an embedded IPv4 address, so p steps back over them
    // to read it in decimal.
    if (at(p) == '.') {
      if (length == 0) return false;
      p -= length;
      if (piece > 6) return false;
      int numbers_seen = 0;
      while (p < s.size()) {
        if (numbers_seen > 0) {
          if (s[p] != '.' || numbers_seen >= 4) return false;
          ++p;
        }
        if (!is_ascii_digit(at(p))) return false;
        int value = -1;
        while (is_ascii_digit(at(p))) {
          const int digit = s[p] - '0';
          // A number that began with 0 may take no more digits: '01' fails, while '0' alone
          // passes.
          if (value == 0) return false;
          value = value < 0 ? digit : value * 10 + digit;
          if (value > 255) return false;
          ++p;
        }
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return false;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (p == s.size()) return false;
    } else if (p < s.size()) {
      return false;
    }
    ++piece;
  }
  return compressed || piece == 8;
}

// An IPv4 part ("0x" hex, leading-zero octal or decimal); none when it is not a number. Values
// beyond 2^32 are capped there, which every caller rejects as too large.
std::optional<std::uint64_t> ipv4_number(std::string_view part) noexcept {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  // A bare '0x' leaves an empty part and yields 0; a lone '0' stays decimal.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char c : part) {
    const int digit = hex_digit(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(digit);
    if (value > (std::uint64_t{1} << 32)) value = std::uint64_t{1} << 32;
  }
  return value;
}

// Always yields at least one part: '' gives [''] and 'a.b.' gives ['a', 'b', ''], so callers may
// take back().
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    parts.push_back(
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  bool all_digits = !last.empty();
  for (const char c : last) all_digits = all_digits && is_ascii_digit(c);
  return all_digits || ipv4_number(last).has_value();
}

bool is_valid_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return false;
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto number = ipv4_number(part);
    if (!number) return false;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return false;
  }
  // The last number fills the bytes the others leave. With three numbers the limit is 1 << 16, so
  // '1.2.65535' passes and '1.2.65536' fails; a lone number may be anything below 2^32.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  return numbers.back() < limit;
}

}  // namespace

std::optional<SecretString> parse_url_host(std::string_view text, bool special) {
  if (!text.empty() && text.front() == '[') {
    // A lone '[' or a text without the closing bracket is no host; '[]' fails the IPv6 check.
    if (text.size() < 2 || text.back() != ']') return std::nullopt;
    if (!is_valid_ipv6(text.substr(1, text.size() - 2))) return std::nullopt;
    return SecretString(text);
  }
  // Opaque hosts are neither decoded nor lowered: each byte is screened, then appended under the
  // C0 control encode set.
  if (!special) {
    SecretString host;
    host.reserve(text.size());
    for (const char c : text) {
      if (is_forbidden_host_code_point(c)) return std::nullopt;
      append_percent_encoded(host, c, PercentEncodeSet::C0Control);
    }
    return host;
  }
  // Decoding before the checks means an escaped forbidden byte is still caught: '%2F' becomes '/'
  // and fails.
  SecretString domain = decode_utf8_lossy_secret(percent_decode(text).view());
  char* bytes = domain.mutable_data();
  for (std::size_t i = 0; i < domain.size(); ++i) {
    bytes[i] = ascii_lower(bytes[i]);
    if (is_forbidden_domain_code_point(bytes[i])) return std::nullopt;
  }
  if (domain.empty()) return std::nullopt;
  // Runs after lowering and the byte screen: 'a.1' fails because 'a' is no number, while '127.1'
  // passes.
  if (ends_in_a_number(domain.view()) && !is_valid_ipv4(domain.view())) return std::nullopt;
  return domain;
}

}  // namespace brisko
