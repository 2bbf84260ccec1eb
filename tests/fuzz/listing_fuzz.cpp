// The listing reader against a DOM read of the same text: the same texts accepted, and for each
// accepted one the same kept fields of the same items in the same order. Then the whole treatment
// of raw output (lossy decoding, trimming) and the cache build behind it.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../support/listed_item_record.hpp"
#include "bw/listing_json.hpp"
#include "core/text.hpp"
#include "fuzz_support.hpp"
#include "json_quirks.hpp"
#include "vault/record_index.hpp"
#include "vault/vault_cache.hpp"

namespace {

using Text = std::optional<std::string>;
using nlohmann::json;

using Kept = brisko::testing::ListedItemRecord;

// An absent member and a non-string member both give nullopt, so a field of the wrong type reads
// the same as a missing one.
Text string_member(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A card text counts when it is a string that is not blank; it is kept trimmed.
Text card_text(const json& card, const char* key) {
  Text text = string_member(card, key);
  if (!text) return std::nullopt;
  const std::string_view trimmed = brisko::trim_unicode(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The primary key wins whenever it yields non-blank text. Otherwise the fallback key is tried, so
// a blank "expMonth" still lets "exp_month" count.
Text card_text(const json& card, const char* key, const char* fallback) {
  Text text = card_text(card, key);
  return text ? text : card_text(card, fallback);
}

// An unsigned number from 1 to 4 indexes kTypes. A string, after trimming and ignoring ASCII case,
// matches either the digit or the name, and "note" is an extra alias. Anything else, including
// signed or fractional numbers, gives "unknown". For example, " SECURE_NOTE " and "2" both give
// "secure_note".
std::string item_type_of(const json& item) {
  const auto it = item.find("type");
  if (it == item.end()) return "unknown";
  static const std::pair<const char*, const char*> kTypes[] = {
      {"1", "login"}, {"2", "secure_note"}, {"3", "card"}, {"4", "identity"}};
  if (it->is_number_unsigned()) {
    const auto number = it->get<std::uint64_t>();
    return number >= 1 && number <= 4 ? kTypes[number - 1].second : "unknown";
  }
  if (it->is_string()) {
    const std::string text = it->get<std::string>();
    const std::string_view trimmed = brisko::trim_unicode(text);
    for (const auto& [number, name] : kTypes) {
      if (brisko::equals_ignore_ascii_case(trimmed, number) ||
          brisko::equals_ignore_ascii_case(trimmed, name)) {
        return name;
      }
    }
    if (brisko::equals_ignore_ascii_case(trimmed, "note")) return "secure_note";
  }
  return "unknown";
}

// The reference reading of a listing. A root that is not an array gives no items. Elements that
// are not objects, or lack a non-empty string id, are skipped. A missing name becomes "Untitled",
// and login and card fields are read only from members that are objects.
std::vector<Kept> dom_read(const json& root) {
  std::vector<Kept> items;
  if (!root.is_array()) return items;
  for (const json& element : root) {
    if (!element.is_object()) continue;
    const Text id = string_member(element, "id");
    if (!id || id->empty()) continue;
    Kept item;
    item.id = *id;
    item.name = string_member(element, "name").value_or("Untitled");
    item.item_type = item_type_of(element);
    if (const auto login = element.find("login"); login != element.end() && login->is_object()) {
      item.username = string_member(*login, "username");
      item.password = string_member(*login, "password");
      item.totp = string_member(*login, "totp");
      if (const auto uris = login->find("uris"); uris != login->end() && uris->is_array()) {
        for (const json& uri : *uris) {
          if (!uri.is_object()) continue;
          // A URI entry without a string uri is dropped, not kept as an empty string.
          if (Text text = string_member(uri, "uri")) item.uris.push_back(std::move(*text));
        }
      }
    }
    if (const auto card = element.find("card"); card != element.end() && card->is_object()) {
      item.card_brand = card_text(*card, "brand");
      item.card_number = card_text(*card, "number");
      item.card_exp_month = card_text(*card, "expMonth", "exp_month");
      item.card_exp_year = card_text(*card, "expYear", "exp_year");
      item.card_cvv = card_text(*card, "code", "cvv");
      item.card_holder = card_text(*card, "cardholderName", "cardholder");
    }
    items.push_back(std::move(item));
  }
  return items;
}

void check_against_dom(std::string_view text) {
  const json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
  auto items = brisko::read_bw_item_listing(text);
  // The two readers disagree on acceptance here. That is excused only for inputs where nlohmann
  // departs from the strict grammar.
  if (items.ok() == root.is_discarded()) {
    FUZZ_CHECK(brisko::fuzz::nlohmann_reads_past_strictness(text) ||
               brisko::fuzz::nlohmann_refuses_overflow(text));
    return;
  }
  if (!items.ok()) {
    FUZZ_CHECK(!items.error().empty());
    return;
  }
  std::vector<Kept> read;
  for (const auto& item : *items) read.push_back(brisko::testing::listed_record_of(item));
  // Both readers accepted, so they must give the same kept records in the same order.
  FUZZ_CHECK(read == dom_read(root));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The DOM comparison needs valid UTF-8; the checks below run on every input.
  if (brisko::is_valid_utf8(input)) check_against_dom(input);

  const auto key = brisko::make_cache_key("user@example.com", "https://vault.example");
  auto items = brisko::parse_bw_item_listing(input);
  // The refresh reads the output straight into the entry: it fails alike, or builds the entry
  // that the listed items give.
  auto streamed = brisko::build_cache_entry_from_listing(key, input);
  // Reading into a list and building the cache entry straight from the text must succeed or fail
  // together, with the same error when they fail.
  FUZZ_CHECK(streamed.ok() == items.ok());
  if (!items.ok()) {
    FUZZ_CHECK(items.error().kind == "invalid_output");
    FUZZ_CHECK(streamed.error() == items.error());
    return 0;
  }
  const std::size_t listed = items->size();
  brisko::VaultState vault;
  // Storing takes ownership of the parsed items; the time argument is fixed so that every run is
  // the same.
  const auto stored = brisko::store_cache_entry(vault, key, std::move(items).value(), 1700000000);
  const auto& entry_items = vault.cache.at(key).items;
  FUZZ_CHECK(streamed->entry.items.size() == entry_items.size());
  // The store wipes the record of an item that a later one of the same id supersedes.
  std::unordered_map<std::string_view, std::size_t> last_of_id;
  // Maps each id to its last index, so a repeated id marks each earlier occurrence as superseded.
  for (std::size_t i = 0; i < entry_items.size(); ++i) last_of_id[entry_items[i].id()] = i;
  for (std::size_t i = 0; i < entry_items.size(); ++i) {
    const brisko::VaultItem& got = streamed->entry.items[i];
    FUZZ_CHECK(got.id() == entry_items[i].id());
    FUZZ_CHECK(got.fields() == entry_items[i].fields());
    const bool superseded = last_of_id.at(entry_items[i].id()) != i;
    for (std::size_t field = 0; field < brisko::kSecretFieldCount; ++field) {
      const auto secret = static_cast<brisko::SecretField>(field);
      // A superseded record must have had every secret field wiped, while the surviving one must
      // match the streamed entry field for field.
      if (superseded) {
        FUZZ_CHECK(!entry_items[i].secret(secret).has_value());
      } else {
        FUZZ_CHECK(got.secret(secret) == entry_items[i].secret(secret));
      }
    }
  }
  // The stored count may fall below the listed count, and the vault's item list must match it. The
  // view lookup must find every stored item.
  FUZZ_CHECK(stored.item_count <= listed);
  FUZZ_CHECK(vault.items.size() == stored.item_count);
  for (const brisko::VaultItem& item : vault.items) {
    FUZZ_CHECK(brisko::find_view_item(vault, item.id()) != nullptr);
  }
  // Clears the cache at the end, so the wiping path runs on every accepted input too.
  brisko::clear_vault_cache(vault);
  return 0;
}
