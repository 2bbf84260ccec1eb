/*
 * Decodes a JSON string token into a JsonStringSink. Scanner::scan alternates between two steps.
 * It copies plain runs straight to the sink, finding their ends eight bytes at a time with
 * skip_json_plain_run. It decodes one escape at a time through EscapeOutput, whose four-byte
 * buffer is zeroed when it is destroyed. The first fault is recorded in result_ with its position
 * and ends the scan. The caller's pointer is held by reference and moves as scanning goes, so
 * after a fault it is left inside the token.
 */
#include "core/json_string_scanner.hpp"

#include <cstdint>
#include <cstring>

#include "core/secret_string.hpp"

namespace brisko {
namespace {

// Multiplying a byte by kOnes copies it into all eight lanes of a word; kHighs selects the top bit
// of each lane.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

bool ends_plain_run(char c) noexcept {
  // The cast makes bytes 0x80 and above compare as large rather than negative, so UTF-8 sequences
  // continue the run.
  return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_high_surrogate(std::uint32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Writes through a small buffer that is zeroed afterwards: an escape may decode a secret's byte.
class EscapeOutput {
 public:
  explicit EscapeOutput(JsonStringSink sink) : sink_(sink) {}
  EscapeOutput(const EscapeOutput&) = delete;
  EscapeOutput& operator=(const EscapeOutput&) = delete;
  // Zeroed on destruction because the last escape's decoded bytes stay in the buffer.
  ~EscapeOutput() { secure_zero(bytes_, sizeof bytes_); }

  void put_byte(char c) {
    bytes_[0] = c;
    sink_.append(std::string_view(bytes_, 1));
  }

  void put_code_point(std::uint32_t code_point) {
    std::size_t size = 0;
    const auto put = [&](std::uint32_t b) { bytes_[size++] = static_cast<char>(b); };
    if (code_point < 0x80) {
      put(code_point);
    } else if (code_point < 0x800) {
      // For U+00E9: 0xC0 | (0xE9 >> 6) = 0xC3 and 0x80 | (0xE9 & 0x3F) = 0xA9, giving C3 A9.
      put(0xC0U | (code_point >> 6U));
      put(0x80U | (code_point & 0x3FU));
    } else if (code_point < 0x10000) {
      put(0xE0U | (code_point >> 12U));
      put(0x80U | ((code_point >> 6U) & 0x3FU));
      put(0x80U | (code_point & 0x3FU));
    } else {
      put(0xF0U | (code_point >> 18U));
      put(0x80U | ((code_point >> 12U) & 0x3FU));
      put(0x80U | ((code_point >> 6U) & 0x3FU));
      put(0x80U | (code_point & 0x3FU));
    }
    sink_.append(std::string_view(bytes_, size));
  }

 private:
  JsonStringSink sink_;
  char bytes_[4] = {};
};

class Scanner {
 public:
  // sink_ and out_ wrap the same sink. Plain runs go to it directly, and decoded escapes go
  // through the buffer that is zeroed afterwards.
  Scanner(const char*& p, const char* end, JsonStringSink sink, LoneSurrogates lone)
      : p_(p), end_(end), sink_(sink), out_(sink), lone_(lone) {}

  JsonStringScan scan() {
    const char* const quote = p_;
    ++p_;
    for (;;) {
      const char* const run = p_;
      p_ = skip_json_plain_run(p_, end_);
      // Each run is appended before its stopping byte is examined, so the output stays in order
      // even when the scan then fails.
      sink_.append(std::string_view(run, static_cast<std::size_t>(p_ - run)));
      if (p_ >= end_) {
        fail(quote, JsonStringFault::kUnterminatedString);
        return result_;
      }
      if (*p_ == '"') {
        ++p_;
        return result_;
      }
      // skip_json_plain_run stops only at a quote, a backslash or a byte below 0x20. Reaching here
      // means it stopped at a control character, which JSON forbids unescaped.
      if (*p_ != '\\') {
        fail(p_, JsonStringFault::kControlCharacter);
        return result_;
      }
      if (!escape()) return result_;
    }
  }

 private:
  bool escape() {
    const char* const backslash = p_;
    // An escape needs the backslash and at least one more byte.
    if (end_ - p_ < 2) return fail(backslash, JsonStringFault::kUnterminatedEscape);
    char decoded = 0;
    switch (p_[1]) {
      case '"':
      case '\\':
      case '/':
        decoded = p_[1];
        break;
      case 'b':
        decoded = '\b';
        break;
      case 'f':
        decoded = '\f';
        break;
      case 'n':
        decoded = '\n';
        break;
      case 'r':
        decoded = '\r';
        break;
      case 't':
        decoded = '\t';
        break;
      case 'u':
        return unicode_escape();
      default:
        return fail(backslash, JsonStringFault::kInvalidEscape);
    }
    p_ += 2;
    out_.put_byte(decoded);
    return true;
  }

  bool unicode_escape() {
    const char* const backslash = p_;
    std::uint32_t unit = 0;
    if (!hex_unit(unit)) return false;
    if (is_high_surrogate(unit) && end_ - p_ >= 2 && p_[0] == '\\' && p_[1] == 'u') {
      const char* const second = p_;
      std::uint32_t low = 0;
      // Bad hex digits in the second escape fail the whole string, even though the first escape
      // was valid.
      if (!hex_unit(low)) return false;
      if (is_low_surrogate(low)) {
        out_.put_code_point(0x10000 + ((unit - 0xD800) << 10U) + (low - 0xDC00));
        return true;
      }
      p_ = second;  // the second escape stands on its own
    }
    // A unit that is not a surrogate is encoded as it is. A lone high or low surrogate falls
    // through to the policy below.
    if (!is_high_surrogate(unit) && !is_low_surrogate(unit)) {
      out_.put_code_point(unit);
      return true;
    }
    if (lone_ == LoneSurrogates::kRefuse) {
      return fail(backslash, JsonStringFault::kUnpairedSurrogate);
    }
    // Tells the caller that the decoded text is not exactly what was written.
    result_.replaced_lone_surrogate = true;
    out_.put_code_point(0xFFFD);
    return true;
  }

  // With p_ on a backslash followed by 'u': reads the four hex digits.
  bool hex_unit(std::uint32_t& unit) {
    const char* const backslash = p_;
    // Six bytes are needed: the backslash, 'u' and four hex digits. p_ moves only after all of
    // them parse, so on a fault it stays on the backslash.
    if (end_ - p_ < 6) return fail(backslash, JsonStringFault::kBadHexDigits);
    unit = 0;
    for (int k = 2; k < 6; ++k) {
      const int digit = hex_value(p_[k]);
      if (digit < 0) return fail(backslash, JsonStringFault::kBadHexDigits);
      unit = (unit << 4U) | static_cast<std::uint32_t>(digit);
    }
    p_ += 6;
    return true;
  }

  // Always returns false, so callers can write `return fail(...)`.
  bool fail(const char* at, JsonStringFault fault) {
    result_.fault = fault;
    result_.at = at;
    return false;
  }

  const char*& p_;
  const char* end_;
  JsonStringSink sink_;
  EscapeOutput out_;
  LoneSurrogates lone_;
  JsonStringScan result_;
};

}  // namespace

JsonStringScan scan_json_string(const char*& p, const char* end, JsonStringSink sink,
                                LoneSurrogates lone) {
  return Scanner(p, end, sink, lone).scan();
}

const char* skip_json_plain_run(const char* p, const char* end) noexcept {
  for (;;) {
    // (x - kOnes) & ~x sets a lane's high bit when that lane of x is zero. XOR with the broadcast
    // quote and backslash turns those bytes into zero lanes. Subtracting 0x20 per lane sets the
    // high bit for bytes below 0x20, and ~word removes bytes of 0x80 and above. A borrow can flag
    // a lane falsely, but any hit only hands the word to the exact byte loop below.
    while (end - p >= 8) {
      std::uint64_t word = 0;
      // memcpy loads the eight bytes with no alignment or aliasing requirement on `p`.
      std::memcpy(&word, p, sizeof word);
      const std::uint64_t quote = word ^ (kOnes * '"');
      const std::uint64_t backslash = word ^ (kOnes * '\\');
      const std::uint64_t hits = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                                 ((word - kOnes * 0x20) & ~word);
      if ((hits & kHighs) != 0) break;
      p += 8;
    }
    // Checks the flagged word (or the last short tail) one byte at a time. If no byte there ends
    // the run, the outer loop goes back to whole words.
    const char* const stop = end - p >= 8 ? p + 8 : end;
    while (p < stop) {
      if (ends_plain_run(*p)) return p;
      ++p;
    }
    if (p == end) return p;
  }
}

}  // namespace brisko
