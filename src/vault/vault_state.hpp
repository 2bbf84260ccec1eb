#pragma once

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

// The vault cache: one entry per account refreshed since the last clear, and the searchable view
// (the union of all entries). One lock guards all of it.
struct VaultState {
  std::mutex mutex;
  std::optional<std::uint64_t> last_sync_unix;
  std::vector<VaultItem> items;
  std::map<CacheKey, CacheEntry> cache;
  std::unordered_map<std::string, ItemSecrets> secrets;
};

}  // namespace brisko
