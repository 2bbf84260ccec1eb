#include "vault_fixtures.hpp"

#include <algorithm>
#include <map>
#include <tuple>

namespace brisko::testing {
namespace {

bool same_record(const ItemSecrets& a, const ItemSecrets& b) {
  return std::tie(a.username, a.password, a.totp, a.first_url, a.card_brand, a.card_number,
                  a.card_exp_month, a.card_exp_year, a.card_cvv, a.card_holder) ==
         std::tie(b.username, b.password, b.totp, b.first_url, b.card_brand, b.card_number,
                  b.card_exp_month, b.card_exp_year, b.card_cvv, b.card_holder);
}

using ItemKey = std::pair<std::string, VaultItemFields>;

auto tied(const ItemKey& key) {
  const VaultItemFields& f = key.second;
  return std::tie(key.first, f.name, f.item_type, f.urls, f.search_name, f.search_urls,
                  f.search_username, f.username, f.card_brand, f.card_last4, f.card_exp_month,
                  f.card_exp_year);
}

bool item_key_less(const ItemKey& a, const ItemKey& b) { return tied(a) < tied(b); }

}  // namespace

std::string view_invariant_violation(const VaultState& vault) {
  std::vector<ItemKey> from_entries;
  std::map<std::string, const ItemSecrets*> records;
  for (const auto& [key, entry] : vault.cache) {
    for (const VaultItem& item : entry.items) from_entries.emplace_back(item.id, item.fields());
    for (const auto& [id, record] : entry.secrets) records[id] = &record;
  }
  std::vector<ItemKey> in_view;
  for (const VaultItem& item : vault.items) in_view.emplace_back(item.id, item.fields());
  std::sort(from_entries.begin(), from_entries.end(), item_key_less);
  std::sort(in_view.begin(), in_view.end(), item_key_less);
  if (from_entries != in_view) return "view items differ from the entries' items";

  if (vault.secrets.size() != records.size())
    return "view records differ in number from the entries'";
  for (const auto& [id, record] : records) {
    const auto found = vault.secrets.find(id);
    if (found == vault.secrets.end()) return "record missing from the view: " + id;
    if (!same_record(found->second, *record)) return "record differs from its entry's: " + id;
  }
  if (vault.last_sync_unix.has_value() == vault.cache.empty()) {
    return "last sync set without a stored entry, or missing after a store";
  }
  const std::size_t texts = vault.items.size() * 3 + 1;
  if (!vault.items.empty() && vault.search_index.starts.size() != texts)
    return "search index out of date";
  return {};
}

}  // namespace brisko::testing
