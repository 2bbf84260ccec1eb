/*
 * Implements the two out-of-line test helpers. view_invariant_violation checks a vault whose lock
 * the caller holds. It requires the view to hold exactly the cache entries' items, every entry id
 * to be found by lookup, the record slots to be empty exactly when the view is, last sync to be
 * set exactly when the cache is not empty, and the search index either to fit the view's size or
 * to be empty. cached_text reads one secret of the item that find_view_item returns.
 */
#include "vault_fixtures.hpp"

#include <algorithm>
#include <set>
#include <tuple>

namespace brisko::testing {
namespace {

using ItemKey = std::pair<std::string, VaultItemFields>;

// Ties the id and every field into one tuple of references, so ItemKeys sort lexicographically; a
// field left out of this tuple would not affect the order.
auto tied(const ItemKey& key) {
  const VaultItemFields& f = key.second;
  return std::tie(key.first, f.name, f.item_type, f.urls, f.search_name, f.search_urls,
                  f.search_username, f.username, f.card_brand, f.card_last4, f.card_exp_month,
                  f.card_exp_year);
}

bool item_key_less(const ItemKey& a, const ItemKey& b) { return tied(a) < tied(b); }

}  // namespace

// Both lists are sorted by the same order and then compared with ==. A duplicate id must therefore
// appear as often in the view as across the entries.
std::string view_invariant_violation(const VaultState& vault) {
  std::vector<ItemKey> from_entries;
  std::set<std::string> entry_ids;
  for (const auto& [key, entry] : vault.cache) {
    for (const VaultItem& item : entry.items) {
      from_entries.emplace_back(item.id(), item.fields());
      entry_ids.insert(std::string(item.id()));
    }
  }
  std::vector<ItemKey> in_view;
  for (const VaultItem& item : vault.items) in_view.emplace_back(item.id(), item.fields());
  std::sort(from_entries.begin(), from_entries.end(), item_key_less);
  std::sort(in_view.begin(), in_view.end(), item_key_less);
  if (from_entries != in_view) return "view items differ from the entries' items";

  // Each distinct id must be found. When an id is duplicated, this does not check which of its
  // records the lookup returns.
  for (const std::string& id : entry_ids) {
    const VaultItem* const found = find_view_item(vault, id);
    if (found == nullptr || found->id() != id) return "id not found in the view: " + id;
  }
  if (vault.items.empty() != vault.records.slots.empty())
    return "record index out of step with the view";
  // Last sync must be set exactly when at least one entry is stored.
  if (vault.last_sync_unix.has_value() == vault.cache.empty()) {
    return "last sync set without a stored entry, or missing after a store";
  }
  // A fitting index has three starts per item plus one, e.g. 7 starts for 2 items.
  const std::size_t texts = vault.items.size() * 3 + 1;
  // An empty index is rebuilt by the next search (a store that failed while building it).
  if (!vault.search_index.starts.empty() && vault.search_index.starts.size() != texts)
    return "search index out of date";
  // Starts cleared while text remains means a rebuild stopped between its tables.
  if (!vault.items.empty() && vault.search_index.starts.empty() && !vault.search_index.text.empty())
    return "search index half built";
  return {};
}

// Returns "<no item>" when the lookup fails, so a missing item and a missing field read
// differently.
std::string cached_text(const VaultState& vault, std::string_view id, SecretField field) {
  const VaultItem* const item = find_view_item(vault, id);
  if (item == nullptr) return "<no item>";
  return text_of(item->secret(field));
}

}  // namespace brisko::testing
