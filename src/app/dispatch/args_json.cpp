// The page arguments' JSON reader. The pages send master passwords and API secrets as argument
// strings; a general JSON library keeps the raw text of every token it reads in a buffer of its own
// (and in its error messages), released without being wiped. This reader builds the argument
// value directly, so the only copies of a string's bytes are the WipedString blocks of the result.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

#include "app/dispatch/command_call.hpp"
#include "core/json_scalar_scanner.hpp"
#include "core/json_string_scanner.hpp"
#include "core/text.hpp"

namespace brisko::app {
namespace {

// Deeper nesting than any page sends; the reader recurses, so the depth is bounded.
constexpr std::size_t kMaxDepth = 512;

class ArgsReader {
 public:
  explicit ArgsReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool read_document(ArgsJson& out) {
    if (!read_value(out, 0)) return false;
    skip_space();
    return p_ == end_;
  }

 private:
  void skip_space() noexcept {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool read_value(ArgsJson& out, std::size_t depth) {
    skip_space();
    if (p_ >= end_ || depth > kMaxDepth) return false;
    switch (*p_) {
      case '{':
        return read_object(out, depth);
      case '[':
        return read_array(out, depth);
      case '"':
        // Decoded straight into the value's own string, which lives in a wiped block: a text
        // short enough to sit inline would leave its bytes on the stack if moved in from a local.
        out = ArgsJson(ArgsJson::value_t::string);
        return read_string(out.get_ref<WipedString&>());
      case 't':
        return read_literal("true", ArgsJson(true), out);
      case 'f':
        return read_literal("false", ArgsJson(false), out);
      case 'n':
        return read_literal("null", ArgsJson(nullptr), out);
      default:
        return read_number(out);
    }
  }

  bool read_literal(std::string_view word, ArgsJson value, ArgsJson& out) {
    if (!scan_json_literal(p_, end_, word)) return false;
    out = std::move(value);
    return true;
  }

  bool read_object(ArgsJson& out, std::size_t depth) {
    ++p_;
    out = ArgsJson::object();
    skip_space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_space();
      WipedString key;
      if (p_ >= end_ || *p_ != '"' || !read_string(key)) return false;
      skip_space();
      if (p_ >= end_ || *p_ != ':') return false;
      ++p_;
      ArgsJson value;
      if (!read_value(value, depth + 1)) return false;
      out[key] = std::move(value);  // a repeated key keeps its last value
      skip_space();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == '}') {
        ++p_;
        return true;
      }
      return false;
    }
  }

  bool read_array(ArgsJson& out, std::size_t depth) {
    ++p_;
    out = ArgsJson::array();
    skip_space();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      ArgsJson element;
      if (!read_value(element, depth + 1)) return false;
      out.push_back(std::move(element));
      skip_space();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == ']') {
        ++p_;
        return true;
      }
      return false;
    }
  }

  // With p_ on the opening quote. The whole text was checked to be UTF-8 before reading.
  bool read_string(WipedString& out) {
    return static_cast<bool>(scan_json_string(p_, end_, JsonStringSink(out)));
  }

  // Integers without fraction or exponent stay integers (unsigned when not negative), as the
  // argument decoding expects; the rest, and integers too large for 64 bits, are floating point.
  bool read_number(ArgsJson& out) {
    const JsonNumberScan scan = scan_json_number(p_, end_);
    if (!scan) return false;
    const char* const start = scan.lexeme.data();
    const char* const stop = start + scan.lexeme.size();
    if (scan.integral) {
      if (*start == '-') {
        std::int64_t value = 0;
        if (std::from_chars(start, stop, value).ec == std::errc{}) {
          out = ArgsJson(value);
          return true;
        }
      } else {
        std::uint64_t value = 0;
        if (std::from_chars(start, stop, value).ec == std::errc{}) {
          out = ArgsJson(value);
          return true;
        }
      }
    }
    // Locale-independent, unlike strtod. A result too small to represent is zero; one too large
    // is no number at all.
    double value = 0.0;
    const auto [parsed_end, error] = std::from_chars(start, stop, value);
    if (parsed_end != stop) return false;
    if (error == std::errc::result_out_of_range) {
      if (!too_small(std::string_view(start, stop))) return false;
      value = 0.0;
    } else if (error != std::errc{} || !std::isfinite(value)) {
      return false;
    }
    out = ArgsJson(value);
    return true;
  }

  // Whether a number out of the floating-point range is too small rather than too large: the power
  // of ten of its first significant digit, exponent included, is negative. That holds for 1e-400
  // and equally for 0. followed by 400 zeros and a 1, which has no exponent at all.
  static bool too_small(std::string_view number) {
    std::size_t i = number.starts_with('-') ? 1 : 0;
    long long power = -1;  // of the first significant digit, before the exponent
    bool found = false;
    long long leading_fraction_zeros = 0;
    bool in_fraction = false;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
      const char c = number[i];
      if (c == '.') {
        in_fraction = true;
      } else if (!found && c != '0') {
        found = true;
        if (in_fraction) power = -(leading_fraction_zeros + 1);
      } else if (!found && in_fraction) {
        ++leading_fraction_zeros;
      } else if (found && !in_fraction) {
        ++power;
      }
      if (found && !in_fraction && power < 0) power = 0;
    }
    long long exponent = 0;
    if (i < number.size()) {
      ++i;
      const bool negative = i < number.size() && number[i] == '-';
      if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
      for (; i < number.size(); ++i) {
        exponent = std::min<long long>(exponent * 10 + (number[i] - '0'), 1'000'000'000);
      }
      if (negative) exponent = -exponent;
    }
    return found && power + exponent < 0;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

ArgsJson read_args_json(std::string_view text) {
  ArgsJson value;
  if (!is_valid_utf8(text) || !ArgsReader(text).read_document(value)) {
    return ArgsJson(ArgsJson::value_t::discarded);
  }
  return value;
}

}  // namespace brisko::app
