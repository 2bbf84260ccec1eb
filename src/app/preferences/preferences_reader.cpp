// The strict reader of preferences.json. It walks the JSON as a stream of events so that a
// repeated key is seen (a tree would keep only one of them) and numbers keep their written form
// (an integer, a negative integer or a number with fraction or exponent).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/preferences/preferences_store.hpp"
#include "core/text.hpp"

namespace brisko {
namespace {

using json = nlohmann::json;

enum class Field { kTerms, kSessionTtl, kHotkey, kVersion, kAcceptedAt, kSkip };
enum class Place { kStart, kRootObject, kRootArray, kTermsObject, kTermsArray, kDone };

class PreferencesReader {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  const UserPreferences& result() const { return result_; }
  bool complete() const { return place_ == Place::kDone; }

  bool null() {
    return scalar(
        [&](Field field) { return field != Field::kVersion && field != Field::kAcceptedAt; });
  }
  bool boolean(bool /*value*/) {
    return scalar([](Field) { return false; });
  }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) {
    return scalar([](Field) { return false; });
  }
  bool number_integer(number_integer_t value) {
    // Only integers written with a minus sign arrive here; "-0" is still zero.
    return scalar([&](Field field) {
      if (field != Field::kSessionTtl || value != 0) return false;
      result_.session_ttl_min = 0;
      return true;
    });
  }
  bool number_unsigned(number_unsigned_t value) {
    return scalar([&](Field field) {
      if (field != Field::kSessionTtl) return false;
      result_.session_ttl_min = static_cast<std::uint64_t>(value);
      return true;
    });
  }
  bool string(string_t& value) {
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
  bool binary(binary_t& /*value*/) { return false; }

  bool start_object(std::size_t /*size*/) { return open(true); }
  bool start_array(std::size_t /*size*/) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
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

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) {
    return false;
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

}  // namespace

std::optional<UserPreferences> parse_preferences(std::string_view text) {
  // The JSON library skips a leading byte-order mark; this file format does not.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  if (!is_valid_utf8(text)) return std::nullopt;
  PreferencesReader reader;
  const bool parsed = json::sax_parse(text, &reader, json::input_format_t::json, /*strict=*/true,
                                      /*ignore_comments=*/false);
  if (!parsed || !reader.complete()) return std::nullopt;
  return reader.result();
}

}  // namespace brisko
