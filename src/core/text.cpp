/*
 * Provides UTF-8 and ASCII text helpers. valid_sequence_length is the one validator: is_valid_utf8
 * uses it, and so does decode_into, which backs both lossy decoders and replaces each maximal
 * invalid subpart with one U+FFFD. code_point_at and last_code_point_start do no validation, so
 * trim_unicode and split_unicode_words expect valid text. The ASCII case helpers change only A–Z
 * and a–z and leave every other byte as it is.
 */
#include "core/text.hpp"

#include <cstdint>

namespace brisko {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at `i`, or 0 when the bytes there do not start one.
// On 0, `*bad` is the length of the maximal subpart to replace by one U+FFFD.
std::size_t valid_sequence_length(std::string_view s, std::size_t i, std::size_t* bad) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  *bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  // 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4 would go past
  // U+10FFFF, so all of them return 0.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // After E0 the second byte must be A0 or more, which rules out overlong forms. After ED it
    // must be at most 9F, which refuses the surrogates D800–DFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    // After F0 a second byte below 90 would be overlong. After F4 the limit 8F keeps the code
    // point at or below U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // Truncated input: the bytes seen so far form one bad subpart. For E2 82 at the end of the
    // text, k reaches 2, so both bytes become one U+FFFD.
    if (i + k >= s.size()) {
      *bad = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = k == 1 ? lo : 0x80;
    const unsigned char h = k == 1 ? hi : 0xBF;
    // Only the second byte has the narrowed range. bad = k replaces the lead and the continuations
    // accepted so far, and the failing byte is scanned again as a new start.
    if (b < l || b > h) {
      *bad = k;
      return 0;
    }
  }
  return need + 1;
}

template <typename Out>
void decode_into(std::string_view bytes, Out& out) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t len = valid_sequence_length(bytes, i, &bad);
    if (len == 0) {
      out.append(kReplacement);
      i += bad;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
}

// Decodes the code point at `i` of valid UTF-8 text and its length.
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t* len) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    *len = 1;
    return b0;
  }
  // The length comes from the lead byte alone. On truncated text, n is clamped to the bytes left
  // so the loop never reads past the end.
  std::size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  if (i + n > s.size()) n = s.size() - i;
  char32_t cp = b0 & (n == 4 ? 0x07u : n == 3 ? 0x0Fu : 0x1Fu);
  for (std::size_t k = 1; k < n; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  *len = n;
  return cp;
}

// Length of the last code point of valid UTF-8 text ending at `end`.
std::size_t last_code_point_start(std::string_view s, std::size_t end) noexcept {
  // Returns the index where that code point starts. For "aé" (61 C3 A9) and end 3, it steps back
  // over the continuation byte A9 and returns 1.
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0u) == 0x80u) --start;
  return start;
}

}  // namespace

bool is_unicode_whitespace(char32_t c) noexcept {
  // These are the code points Unicode gives the White_Space property, including NEL, no-break
  // space and the ideographic space.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  // Each invalid byte may grow into three bytes of U+FFFD, so this reserve is only a first size.
  out.reserve(bytes.size());
  decode_into(bytes, out);
  return out;
}

SecretString decode_utf8_lossy_secret(std::string_view bytes) {
  SecretString out;
  out.reserve(bytes.size());
  decode_into(bytes, out);
  return out;
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t len = valid_sequence_length(bytes, i, &bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string_view trim_unicode(std::string_view text) noexcept {
  // Most texts start and end with a printable ASCII byte, which is never white space.
  const auto printable = [](char c) { return c > ' ' && c < '\x7f'; };
  if (text.empty() || (printable(text.front()) && printable(text.back()))) return text;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = 0;
    if (!is_unicode_whitespace(code_point_at(text, begin, &len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  // end > begin keeps the backward scan out of the leading white space already skipped, so a text
  // of only spaces gives an empty view.
  while (end > begin) {
    const std::size_t start = last_code_point_start(text, end);
    std::size_t len = 0;
    if (!is_unicode_whitespace(code_point_at(text, start, &len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t word_start = std::string_view::npos;
  while (i < text.size()) {
    std::size_t len = 0;
    const bool space = is_unicode_whitespace(code_point_at(text, i, &len));
    // word_start is npos between words. A space closes an open word, and a non-space opens one.
    if (space && word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, i - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = i;
    }
    i += len;
  }
  // A text that ends inside a word still yields that last word.
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char ascii_upper(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_uppercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// Compares byte by byte; non-ASCII bytes must match exactly.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool ends_with_ignore_ascii_case(std::string_view text, std::string_view suffix) noexcept {
  return text.size() >= suffix.size() &&
         equals_ignore_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace brisko
