#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/secret_string.hpp"

namespace brisko {

// One item as `bw list items` delivers it; every text untrimmed. Secret fields are SecretString.
struct BwItem {
  std::string id;
  std::string name;
  std::string item_type;  // "login", "secure_note", "card", "identity" or "unknown"
  std::vector<std::string> uris;
  std::optional<SecretString> username;
  std::optional<SecretString> password;
  std::optional<SecretString> totp;
  std::optional<SecretString> card_brand;
  std::optional<SecretString> card_number;
  std::optional<SecretString> card_exp_month;
  std::optional<SecretString> card_exp_year;
  std::optional<SecretString> card_cvv;
  std::optional<SecretString> card_holder;
};

// One searchable item: no password, TOTP text, card number, security code or holder name.
struct VaultItem {
  std::string id;  // provider::account::server::listed id
  std::string name;
  std::string item_type;
  std::vector<std::string> urls;
  std::string search_name;
  std::string search_urls;
  std::string search_username;
  std::optional<std::string> username;
  std::optional<std::string> card_brand;
  std::optional<std::string> card_last4;
  std::optional<std::string> card_exp_month;
  std::optional<std::string> card_exp_year;
};

// One item's secret record; every field trimmed, none when missing or empty. Wiped on release
// (SecretString zeroes its whole block).
struct ItemSecrets {
  std::optional<SecretString> username;
  std::optional<SecretString> password;
  std::optional<SecretString> totp;
  std::optional<SecretString> first_url;
  std::optional<SecretString> card_brand;
  std::optional<SecretString> card_number;
  std::optional<SecretString> card_exp_month;
  std::optional<SecretString> card_exp_year;
  std::optional<SecretString> card_cvv;
  std::optional<SecretString> card_holder;
};

struct CacheKey {
  std::string provider;
  std::string account;
  std::string server;

  friend auto operator<=>(const CacheKey&, const CacheKey&) = default;
};

struct CacheEntry {
  std::vector<VaultItem> items;
  std::unordered_map<std::string, ItemSecrets> secrets;
};

// The search texts of the view, derived from `items` whenever the view is rebuilt: per item the
// search name, search URLs and search username, each followed by '\n' (a byte normalised text never
// holds, so no match runs from one text into the next). One contiguous block lets a search scan
// the whole view with a single substring pass instead of three short searches per item.
struct SearchIndex {
  std::string text;
  // Start of each text in `text`: three per item in view order, then `text.size()`.
  std::vector<std::size_t> starts;
};

// The vault cache: one entry per account refreshed since the last clear, and the searchable view
// (the union of all entries). One lock guards all of it.
struct VaultState {
  std::mutex mutex;
  std::optional<std::uint64_t> last_sync_unix;
  std::vector<VaultItem> items;
  std::map<CacheKey, CacheEntry> cache;
  std::unordered_map<std::string, ItemSecrets> secrets;
  SearchIndex search_index;
};

}  // namespace brisko
