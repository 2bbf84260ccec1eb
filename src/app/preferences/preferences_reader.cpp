// The strict reader of preferences.json. It walks the JSON as a stream of events so that a
// repeated key is seen (a tree would keep only one of them) and numbers keep their written form
// (an integer, a negative integer or a number with fraction or exponent). The walk is our own: a
// general JSON library refuses a whole text over a value it cannot represent (1e400, a lone
// "\ud800") even under a key that is only skipped, and stops at a NUL byte as if the text ended
// there.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/preferences/preferences_store.hpp"
#include "core/json_scalar_scanner.hpp"
#include "core/json_string_scanner.hpp"
#include "core/text.hpp"

namespace brisko {
namespace {

enum class Field { kTerms, kSessionTtl, kHotkey, kVersion, kAcceptedAt, kSkip };
enum class Place { kStart, kRootObject, kRootArray, kTermsObject, kTermsArray, kDone };

class PreferencesReader {
 public:
  const UserPreferences& result() const { return result_; }
  bool complete() const { return place_ == Place::kDone; }

  bool null() {
    return scalar(
        [&](Field field) { return field != Field::kVersion && field != Field::kAcceptedAt; });
  }
  bool boolean(bool /*value*/) {
    return scalar([](Field) { return false; });
  }
  // A number with a fraction or an exponent, or an integer too large for 64 bits.
  bool number_float() {
    return scalar([](Field) { return false; });
  }
  // A string holding an escaped UTF-16 surrogate without its pair: no text can carry it.
  bool unrepresentable_string() {
    return scalar([](Field) { return false; });
  }
  bool number_integer(std::int64_t value) {
    // Only integers written with a minus sign arrive here; "-0" is still zero.
    return scalar([&](Field field) {
      if (field != Field::kSessionTtl || value != 0) return false;
      result_.session_ttl_min = 0;
      return true;
    });
  }
  bool number_unsigned(std::uint64_t value) {
    return scalar([&](Field field) {
      if (field != Field::kSessionTtl) return false;
      result_.session_ttl_min = static_cast<std::uint64_t>(value);
      return true;
    });
  }
  bool string(std::string& value) {
    return scalar([&](Field field) {
      switch (field) {
        case Field::kHotkey:
          result_.hotkey = value;
          return true;
        case Field::kVersion:
          version_ = value;
          return true;
        case Field::kAcceptedAt:
          accepted_at_ = value;
          return true;
        default:
          return false;
      }
    });
  }
  bool start_object() { return open(true); }
  bool start_array() { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(const std::string& name) {
    if (skip_depth_ > 0) return true;
    if (place_ == Place::kRootObject) {
      if (name == "terms") return expect(Field::kTerms);
      if (name == "session_ttl_min") return expect(Field::kSessionTtl);
      if (name == "hotkey") return expect(Field::kHotkey);
    } else if (place_ == Place::kTermsObject) {
      if (name == "version") return expect(Field::kVersion);
      if (name == "accepted_at") return expect(Field::kAcceptedAt);
    }
    pending_ = Field::kSkip;
    return true;
  }

 private:
  // A known key; a second occurrence of it fails the whole file.
  bool expect(Field field) {
    const auto bit = 1U << static_cast<unsigned>(field);
    if ((seen_ & bit) != 0) return false;
    seen_ |= bit;
    pending_ = field;
    return true;
  }

  // The field the next value belongs to, by key in an object or by position in an array.
  std::optional<Field> next_field() {
    switch (place_) {
      case Place::kRootObject:
      case Place::kTermsObject:
        return pending_;
      case Place::kRootArray: {
        static constexpr Field kOrder[] = {Field::kTerms, Field::kSessionTtl, Field::kHotkey};
        if (index_ >= 3) return std::nullopt;
        return kOrder[index_++];
      }
      case Place::kTermsArray: {
        if (terms_index_ >= 2) return std::nullopt;
        return terms_index_++ == 0 ? Field::kVersion : Field::kAcceptedAt;
      }
      default:
        return std::nullopt;
    }
  }

  template <typename Accept>
  bool scalar(Accept accept) {
    if (skip_depth_ > 0) return true;
    const std::optional<Field> field = next_field();
    if (!field) return false;
    return *field == Field::kSkip || accept(*field);
  }

  bool open(bool object) {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    if (place_ == Place::kStart) {
      place_ = object ? Place::kRootObject : Place::kRootArray;
      return true;
    }
    const std::optional<Field> field = next_field();
    if (!field) return false;
    if (*field == Field::kSkip) {
      skip_depth_ = 1;
      return true;
    }
    if (*field != Field::kTerms) return false;
    terms_parent_ = place_;
    place_ = object ? Place::kTermsObject : Place::kTermsArray;
    return true;
  }

  bool close() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    switch (place_) {
      case Place::kTermsObject:
      case Place::kTermsArray:
        if (!version_ || !accepted_at_) return false;
        result_.terms = TermsAcceptancePreference{*version_, *accepted_at_};
        place_ = terms_parent_;
        return true;
      case Place::kRootObject:
      case Place::kRootArray:
        place_ = Place::kDone;
        return true;
      default:
        return false;
    }
  }

  UserPreferences result_;
  Place place_ = Place::kStart;
  Place terms_parent_ = Place::kStart;
  Field pending_ = Field::kSkip;
  unsigned seen_ = 0;
  unsigned index_ = 0;
  unsigned terms_index_ = 0;
  std::size_t skip_depth_ = 0;
  std::optional<std::string> version_;
  std::optional<std::string> accepted_at_;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Strict RFC 8259 (one value, white space only around it, no comments, no leading zeros, control
// characters escaped), fed to the reader as events. Nesting is kept on a stack of its own, so a
// deeply nested skipped value cannot exhaust the thread's stack.
class EventWalker {
 public:
  explicit EventWalker(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool walk(PreferencesReader& reader) {
    std::vector<char> open;
    for (;;) {
      // A value starts here.
      skip_space();
      if (p_ == end_) return false;
      const char c = *p_;
      bool container_opened = false;
      if (c == '{' || c == '[') {
        ++p_;
        if (!(c == '{' ? reader.start_object() : reader.start_array())) return false;
        skip_space();
        const char closer = c == '{' ? '}' : ']';
        if (p_ < end_ && *p_ == closer) {
          ++p_;
          if (!(c == '{' ? reader.end_object() : reader.end_array())) return false;
        } else {
          open.push_back(c);
          if (c == '{' && !member_name(reader)) return false;
          container_opened = true;
        }
      } else if (!scalar(reader)) {
        return false;
      }
      if (container_opened) continue;
      // A value ended: close what it completes, then go on with the next value or stop.
      for (;;) {
        skip_space();
        if (open.empty()) return p_ == end_;
        const bool object = open.back() == '{';
        if (p_ < end_ && *p_ == ',') {
          ++p_;
          if (object && !member_name(reader)) return false;
          break;
        }
        if (p_ < end_ && *p_ == (object ? '}' : ']')) {
          ++p_;
          open.pop_back();
          if (!(object ? reader.end_object() : reader.end_array())) return false;
          continue;
        }
        return false;
      }
    }
  }

 private:
  bool member_name(PreferencesReader& reader) {
    skip_space();
    if (p_ == end_ || *p_ != '"') return false;
    std::string name;
    bool representable = true;
    if (!read_string(name, representable)) return false;
    skip_space();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    // A name no text can carry matches no known key, so its value is skipped.
    return reader.key(representable ? name : std::string());
  }

  bool scalar(PreferencesReader& reader) {
    switch (*p_) {
      case '"': {
        std::string text;
        bool representable = true;
        if (!read_string(text, representable)) return false;
        return representable ? reader.string(text) : reader.unrepresentable_string();
      }
      case 't':
        return literal("true") && reader.boolean(true);
      case 'f':
        return literal("false") && reader.boolean(false);
      case 'n':
        return literal("null") && reader.null();
      default:
        return number(reader);
    }
  }

  bool literal(std::string_view word) { return scan_json_literal(p_, end_, word); }

  bool number(PreferencesReader& reader) {
    const JsonNumberScan scan = scan_json_number(p_, end_);
    if (!scan) return false;
    if (!scan.integral) return reader.number_float();
    const bool negative = scan.lexeme.front() == '-';
    const std::string_view digits = scan.lexeme.substr(negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), magnitude).ec !=
        std::errc{}) {
      return reader.number_float();  // too large for 64 bits
    }
    if (!negative) return reader.number_unsigned(magnitude);
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return reader.number_float();
    return reader.number_integer(static_cast<std::int64_t>(0 - magnitude));
  }

  // With p_ on the opening quote. A lone surrogate escape is decoded as U+FFFD and reported
  // through `representable`.
  bool read_string(std::string& out, bool& representable) {
    const JsonStringScan scan =
        scan_json_string(p_, end_, JsonStringSink(out), LoneSurrogates::kReplace);
    representable = !scan.replaced_lone_surrogate;
    return static_cast<bool>(scan);
  }

  void skip_space() {
    while (p_ < end_ && is_json_space(*p_)) ++p_;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

std::optional<UserPreferences> parse_preferences(std::string_view text) {
  // A byte-order mark is not white space here, and a NUL byte is no JSON outside a string or in
  // one: the walk refuses both wherever they stand.
  if (!is_valid_utf8(text)) return std::nullopt;
  PreferencesReader reader;
  if (!EventWalker(text).walk(reader) || !reader.complete()) return std::nullopt;
  return reader.result();
}

}  // namespace brisko
