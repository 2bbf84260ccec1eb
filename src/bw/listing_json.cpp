#include "bw/listing_json.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "bw/listed_item.hpp"
#include "bw/secret_field.hpp"
#include "core/json_scalar_scanner.hpp"
#include "core/json_string_scanner.hpp"
#include "core/secret_string.hpp"
#include "core/text.hpp"

// Why this reader is our own and not a JSON library: the listing holds every secret of the vault,
// in the members the cache keeps and in many it does not (notes, hidden custom fields, password
// history). A general reader builds a value for everything it reads in buffers of its own (the
// std::string temporaries of nlohmann's DOM and SAX interfaces; simdjson's padded copy of the
// input, string buffer and tape) and frees them without zeroing. This one walks the text in place:
// it decodes only the members the cache keeps, writes the secret ones straight into SecretString,
// and only validates everything else, so no byte of a secret is copied anywhere that is released
// unwiped. Skipping needs no allocation beyond a small stack of open brackets, and the string scan
// looks at eight bytes a step, so reading runs at memory speed rather than allocator speed.
//
// The grammar is strict RFC 8259: one value and nothing after it, no comments, no trailing commas,
// no leading zeros, control characters escaped, every \u escape a scalar value (surrogates only as
// a pair). Error texts name the place and what was expected there, never the text itself.

namespace brisko {
namespace {

constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

bool is_json_space(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

const char* fault_text(JsonStringFault fault) noexcept {
  switch (fault) {
    case JsonStringFault::kUnterminatedString:
      return "unterminated string";
    case JsonStringFault::kControlCharacter:
      return "control character in a string (it must be escaped)";
    case JsonStringFault::kUnterminatedEscape:
      return "unterminated escape sequence";
    case JsonStringFault::kInvalidEscape:
      return "invalid escape sequence";
    case JsonStringFault::kBadHexDigits:
      return "expected four hex digits after \\u";
    case JsonStringFault::kUnpairedSurrogate:
    case JsonStringFault::kNone:
      break;
  }
  return "unpaired UTF-16 surrogate";
}

// Trims Unicode white space off a secret without a second block: the kept bytes move to the front
// and the freed tail is zeroed.
void trim_in_place(SecretString& text) {
  const std::string_view kept = trim_unicode(text.view());
  if (kept.size() == text.size()) return;
  if (!kept.empty()) std::memmove(text.mutable_data(), kept.data(), kept.size());
  text.resize(kept.size());
}

const char* item_type_from_text(std::string_view raw) noexcept {
  const std::string_view text = trim_unicode(raw);
  const auto is = [text](std::string_view name) { return equals_ignore_ascii_case(text, name); };
  if (is("1") || is("login")) return "login";
  if (is("2") || is("note") || is("secure_note")) return "secure_note";
  if (is("3") || is("card")) return "card";
  if (is("4") || is("identity")) return "identity";
  return "unknown";
}

// A number counts only in its plain integer form: 2.0 and 2e0 are not the type 2.
const char* item_type_from_number(std::string_view lexeme) noexcept {
  if (lexeme == "1") return "login";
  if (lexeme == "2") return "secure_note";
  if (lexeme == "3") return "card";
  if (lexeme == "4") return "identity";
  return "unknown";
}

// A kept member of the item being read: its buffer is kept from item to item, so that reading a
// listing allocates nothing per item once the buffers have grown. A secret's is wiped at reuse.
template <typename Text>
struct Member {
  Text text;
  bool present = false;

  void reset() noexcept {
    text.clear();
    present = false;
  }
};

// What the reader keeps of the item it is in.
struct ItemScratch {
  Member<std::string> id;
  Member<std::string> name;
  const char* item_type = "unknown";
  // The first `uri_count` are the item's URIs; the others only keep their buffers.
  std::vector<std::string> uris;
  std::size_t uri_count = 0;
  std::array<Member<SecretString>, kSecretFieldCount> secrets;
  // The card's members under their fallback names, until the card ends.
  std::array<Member<SecretString>, kSecretFieldCount> under_fallback;

  ItemScratch() = default;
  ItemScratch(const ItemScratch&) = delete;
  ItemScratch& operator=(const ItemScratch&) = delete;
  ~ItemScratch() {
    wipe_string(id.text);
    wipe_string(name.text);
    for (std::string& uri : uris) wipe_string(uri);
  }

  void reset() noexcept {
    id.reset();
    name.reset();
    item_type = "unknown";
    uri_count = 0;
    for (Member<SecretString>& secret : secrets) secret.reset();
  }

  ListedItem listed() const noexcept {
    ListedItem item{id.text,
                    name.present ? std::string_view(name.text) : "Untitled",
                    item_type,
                    std::span<const std::string>(uris.data(), uri_count),
                    {}};
    for (std::size_t field = 0; field < kSecretFieldCount; ++field) {
      if (secrets[field].present) item.secrets[field] = secrets[field].text.view();
    }
    return item;
  }
};

class ListingReader {
 public:
  ListingReader(std::string_view text, ListedItemSink& sink)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), sink_(sink) {}

  ListingReader(const ListingReader&) = delete;
  ListingReader& operator=(const ListingReader&) = delete;
  ~ListingReader() {
    wipe_string(key_scratch_);
    wipe_string(type_scratch_);
  }

  Status<std::string> read() {
    skip_space();
    bool ok = p_ < end_ && *p_ == '[' ? read_array([&] { return read_item(); }) : skip_value();
    if (ok) {
      skip_space();
      if (p_ < end_) ok = fail(p_, "unexpected text after the JSON value");
    }
    if (!ok) return Failure{describe_error()};
    return Done{};
  }

 private:
  // ---- the structure the cache keeps ----

  bool read_item() {
    if (*p_ != '{') return skip_value();
    item_.reset();
    const bool ok = read_object([&](std::string_view key) {
      if (key == "id") return read_optional_string(item_.id);
      if (key == "name") return read_optional_string(item_.name);
      if (key == "type") return read_item_type(item_.item_type);
      if (key == "login") return read_login();
      if (key == "card") return read_card();
      return skip_value();
    });
    if (!ok) return false;
    if (item_.id.present && !item_.id.text.empty()) sink_.add(item_.listed());
    return true;
  }

  bool read_item_type(const char*& type) {
    if (*p_ == '"') {
      type_scratch_.clear();
      if (!read_string(JsonStringSink(type_scratch_))) return false;
      type = item_type_from_text(type_scratch_);
      return true;
    }
    if (*p_ == '-' || is_digit(*p_)) {
      std::string_view lexeme;
      if (!read_number(lexeme)) return false;
      type = item_type_from_number(lexeme);
      return true;
    }
    type = "unknown";
    return skip_value();
  }

  // The secret field of `object` that the member `key` holds, and whether under its fallback name.
  static const SecretFieldSource* source_of(ListedObject object, std::string_view key,
                                            bool& fallback) noexcept {
    for (const SecretFieldSource& source : kSecretFieldSources) {
      if (source.object != object) continue;
      if (key == source.key) {
        fallback = false;
        return &source;
      }
      if (!source.fallback_key.empty() && key == source.fallback_key) {
        fallback = true;
        return &source;
      }
    }
    return nullptr;
  }

  static void reset_fields(std::array<Member<SecretString>, kSecretFieldCount>& fields,
                           ListedObject object) noexcept {
    for (const SecretFieldSource& source : kSecretFieldSources) {
      if (source.object == object) fields[field_index(source.field)].reset();
    }
  }

  // A later "login" member replaces an earlier one whole, as it would in any object reader.
  bool read_login() {
    reset_fields(item_.secrets, ListedObject::login);
    item_.uri_count = 0;
    if (*p_ != '{') return skip_value();
    return read_object([&](std::string_view key) {
      if (key == "uris") {
        item_.uri_count = 0;
        if (*p_ != '[') return skip_value();
        return read_array([&] { return read_uri(); });
      }
      bool fallback = false;
      const SecretFieldSource* source = source_of(ListedObject::login, key, fallback);
      if (source == nullptr || fallback) return skip_value();
      return read_optional_string(item_.secrets[field_index(source->field)]);
    });
  }

  bool read_uri() {
    if (*p_ != '{') return skip_value();
    if (item_.uri_count == item_.uris.size()) item_.uris.emplace_back();
    Member<std::string&> uri{item_.uris[item_.uri_count]};
    uri.reset();
    const bool ok = read_object([&](std::string_view key) {
      return key == "uri" ? read_optional_string(uri) : skip_value();
    });
    if (ok && uri.present) ++item_.uri_count;
    return ok;
  }

  // A field under its own name wins over its fallback name wherever each of them comes.
  bool read_card() {
    reset_fields(item_.secrets, ListedObject::card);
    if (*p_ != '{') return skip_value();
    reset_fields(item_.under_fallback, ListedObject::card);
    const bool ok = read_object([&](std::string_view key) {
      bool fallback = false;
      const SecretFieldSource* source = source_of(ListedObject::card, key, fallback);
      if (source == nullptr) return skip_value();
      const std::size_t field = field_index(source->field);
      return read_card_text(fallback ? item_.under_fallback[field] : item_.secrets[field]);
    });
    for (const SecretFieldSource& source : kSecretFieldSources) {
      Member<SecretString>& own = item_.secrets[field_index(source.field)];
      Member<SecretString>& other = item_.under_fallback[field_index(source.field)];
      if (source.object == ListedObject::card && !own.present && other.present) {
        std::swap(own, other);
      }
    }
    reset_fields(item_.under_fallback, ListedObject::card);
    return ok;
  }

  // Card members count only when they are not blank, and are kept trimmed.
  bool read_card_text(Member<SecretString>& member) {
    if (!read_optional_string(member)) return false;
    if (member.present) {
      trim_in_place(member.text);
      if (member.text.empty()) member.present = false;
    }
    return true;
  }

  // A string member; any other JSON type counts as absent.
  template <typename Text>
  bool read_optional_string(Member<Text>& member) {
    member.reset();
    if (*p_ != '"') return skip_value();
    member.present = true;
    return read_string(JsonStringSink(member.text));
  }

  // ---- the grammar ----

  // With p_ on '{': calls `member(key)` with p_ on the start of each member's value, which it must
  // consume.
  template <typename Member>
  bool read_object(Member&& member) {
    ++p_;
    skip_space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      std::string_view key;
      if (!read_member_name(key)) return false;
      if (!member(key)) return false;
      skip_space();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == '}') {
        ++p_;
        return true;
      }
      return fail(p_, "expected ',' or '}' after an object member");
    }
  }

  // With p_ on '[': calls `element()` with p_ on the start of each element, which it must consume.
  template <typename Element>
  bool read_array(Element&& element) {
    ++p_;
    skip_space();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_space();
      if (p_ >= end_) return fail(p_, "expected a value");
      if (!element()) return false;
      skip_space();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == ']') {
        ++p_;
        return true;
      }
      return fail(p_, "expected ',' or ']' after an array element");
    }
  }

  // Reads `"name" :` and leaves p_ on the value. The name is a view into the text when it has no
  // escapes, else into a scratch buffer that the next name overwrites.
  bool read_member_name(std::string_view& key) {
    skip_space();
    if (p_ >= end_ || *p_ != '"') return fail(p_, "expected a string as member name");
    const char* const quote = p_;
    p_ = skip_json_plain_run(p_ + 1, end_);
    if (p_ < end_ && *p_ == '"') {
      key = std::string_view(quote + 1, static_cast<std::size_t>(p_ - quote - 1));
      ++p_;
    } else {
      p_ = quote;
      key_scratch_.clear();
      if (!read_string(JsonStringSink(key_scratch_))) return false;
      key = key_scratch_;
    }
    skip_space();
    if (p_ >= end_ || *p_ != ':') return fail(p_, "expected ':' after a member name");
    ++p_;
    skip_space();
    if (p_ >= end_) return fail(p_, "expected a value");
    return true;
  }

  // Skips one value of any kind, validating it, without recursion: `open_` holds the brackets.
  bool skip_value() {
    const std::size_t base = open_.size();
    for (;;) {
      // Here a value starts.
      skip_space();
      if (p_ >= end_) return fail(p_, "expected a value");
      bool value_done = true;
      switch (*p_) {
        case '{':
          ++p_;
          skip_space();
          if (p_ < end_ && *p_ == '}') {
            ++p_;
          } else {
            open_.push_back('{');
            if (!skip_member_name()) return false;
            value_done = false;
          }
          break;
        case '[':
          ++p_;
          skip_space();
          if (p_ < end_ && *p_ == ']') {
            ++p_;
          } else {
            open_.push_back('[');
            value_done = false;
          }
          break;
        case '"':
          if (!read_string(JsonStringSink())) return false;
          break;
        case 't':
          if (!read_literal("true")) return false;
          break;
        case 'f':
          if (!read_literal("false")) return false;
          break;
        case 'n':
          if (!read_literal("null")) return false;
          break;
        default: {
          if (*p_ != '-' && !is_digit(*p_)) return fail(p_, "expected a value");
          std::string_view lexeme;
          if (!read_number(lexeme)) return false;
        }
      }
      if (!value_done) continue;
      // A value ended: close every container it completes, then go on with the next value.
      for (;;) {
        if (open_.size() == base) return true;
        skip_space();
        const char closer = open_.back() == '[' ? ']' : '}';
        if (p_ < end_ && *p_ == closer) {
          ++p_;
          open_.pop_back();
          continue;
        }
        if (p_ < end_ && *p_ == ',') {
          ++p_;
          if (closer == '}' && !skip_member_name()) return false;
          break;
        }
        return fail(p_, closer == ']' ? "expected ',' or ']' after an array element"
                                      : "expected ',' or '}' after an object member");
      }
    }
  }

  bool skip_member_name() {
    std::string_view unused;
    return read_member_name(unused);
  }

  // With p_ on the opening quote: decodes the string into `sink`.
  bool read_string(JsonStringSink sink) {
    const JsonStringScan scan = scan_json_string(p_, end_, sink);
    return scan || fail(scan.at, fault_text(scan.fault));
  }

  bool read_number(std::string_view& lexeme) {
    const JsonNumberScan scan = scan_json_number(p_, end_);
    switch (scan.fault) {
      case JsonNumberFault::kNone:
        lexeme = scan.lexeme;
        return true;
      case JsonNumberFault::kMissingDigit:
        return fail(scan.at, "expected a digit");
      case JsonNumberFault::kMissingFractionDigit:
        return fail(scan.at, "expected a digit after the decimal point");
      case JsonNumberFault::kMissingExponentDigit:
        break;
    }
    return fail(scan.at, "expected a digit in the exponent");
  }

  bool read_literal(std::string_view word) {
    return scan_json_literal(p_, end_, word) || fail(p_, "expected a value");
  }

  void skip_space() noexcept {
    while (p_ < end_ && is_json_space(*p_)) ++p_;
  }

  // Keeps the first failure: the place where the text stopped being JSON.
  bool fail(const char* at, const char* what) noexcept {
    if (error_what_ == nullptr) {
      error_at_ = at;
      error_what_ = what;
    }
    return false;
  }

  std::string describe_error() const {
    std::size_t line = 1;
    std::size_t column = 1;
    for (const char* c = begin_; c < error_at_; ++c) {
      if (*c == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(*c) & 0xC0u) != 0x80u) {
        ++column;  // columns count characters, not bytes
      }
    }
    std::string text = error_at_ >= end_ ? "unexpected end of input, " : "";
    text += error_what_;
    text += " at line " + std::to_string(line) + ", column " + std::to_string(column);
    return text;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  const char* error_at_ = nullptr;
  const char* error_what_ = nullptr;
  ListedItemSink& sink_;
  ItemScratch item_;
  std::string key_scratch_;
  std::string type_scratch_;
  std::vector<char> open_;
};

// The items as BwItems, for the callers that want them all at once.
class BwItemList final : public ListedItemSink {
 public:
  void add(const ListedItem& listed) override {
    BwItem& item = items.emplace_back();
    item.id = listed.id;
    item.name = listed.name;
    item.item_type = listed.item_type;
    item.uris.assign(listed.uris.begin(), listed.uris.end());
    for (std::size_t field = 0; field < kSecretFieldCount; ++field) {
      if (listed.secrets[field]) item.secrets[field].emplace(*listed.secrets[field]);
    }
  }

  std::vector<BwItem> items;
};

// is_valid_utf8 with a fast path for ASCII, eight bytes a step: a listing is mostly ASCII, and
// checking it must not cost more than reading it.
bool is_valid_utf8_listing(std::string_view text) noexcept {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, sizeof word);
      if ((word & kHighs) == 0) {
        p += 8;
        continue;
      }
    }
    const auto lead = static_cast<unsigned char>(*p);
    if (lead < 0x80) {
      ++p;
      continue;
    }
    // The lead byte gives the length of its sequence; is_valid_utf8 judges that sequence.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const std::size_t available = std::min(length, static_cast<std::size_t>(end - p));
    if (!is_valid_utf8(std::string_view(p, available)) || available < length) return false;
    p += length;
  }
  return true;
}

}  // namespace

Status<std::string> read_bw_item_listing(std::string_view json, ListedItemSink& sink) {
  return ListingReader(json, sink).read();
}

Result<std::vector<BwItem>, std::string> read_bw_item_listing(std::string_view json) {
  BwItemList list;
  auto read = read_bw_item_listing(json, list);
  if (!read) return Failure{std::move(read).error()};
  return std::move(list.items);
}

Status<> parse_bw_item_listing(std::string_view raw_stdout, ListedItemSink& sink) {
  // Valid UTF-8 (the usual case) is read where it lies; only a repaired copy is made, and wiped.
  SecretString repaired;
  std::string_view text = raw_stdout;
  if (!is_valid_utf8_listing(raw_stdout)) {
    repaired = decode_utf8_lossy_secret(raw_stdout);
    text = repaired.view();
  }
  text = trim_unicode(text);
  if (text.empty()) return Done{};
  auto read = read_bw_item_listing(text, sink);
  if (!read) {
    return Failure{make_error(error_kind::kInvalidOutput,
                              "bw list items returned invalid JSON: " + read.error())};
  }
  return Done{};
}

Result<std::vector<BwItem>> parse_bw_item_listing(std::string_view raw_stdout) {
  BwItemList list;
  auto parsed = parse_bw_item_listing(raw_stdout, list);
  if (!parsed) return Failure{std::move(parsed).error()};
  return std::move(list.items);
}

}  // namespace brisko
