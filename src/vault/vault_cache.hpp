#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bw/bw_item.hpp"
#include "core/result.hpp"
#include "vault/vault_state.hpp"

namespace brisko {

// What a store reports back to the refresh: the size of the new entry and the sync time it set.
struct StoreResult {
  std::size_t item_count = 0;
  std::uint64_t last_sync_unix = 0;
};

struct BuiltEntry {
  CacheEntry entry;
  std::size_t item_count = 0;
};

inline constexpr std::string_view kCacheProvider = "bitwarden";
inline constexpr std::string_view kDefaultProvider = "unknown-provider";
inline constexpr std::string_view kDefaultAccount = "unknown-account";
inline constexpr std::string_view kDefaultServer = "default-server";
inline constexpr std::string_view kItemIdSeparator = "::";

// ASCII letters lowered; a-z, 0-9 and "-./:@_" kept; every run of other bytes (non-ASCII
// included) becomes one space; no leading or trailing space. Used for the cache keys, the stored
// search texts and the search query, so that they compare byte for byte.
std::string normalize_search_text(std::string_view text);

// One text of a cache key: `default_text` when the source is blank, otherwise the normalised
// source with spaces turned into "_" (possibly empty).
std::string cache_key_part(std::string_view source, std::string_view default_text);

// The key of the account that `bw status` reported (e-mail and server URL as read, or none).
CacheKey make_cache_key(std::optional<std::string_view> user_email,
                        std::optional<std::string_view> server_url);

// Builds one account's entry from the listed items (consumed; items with a blank id dropped).
BuiltEntry build_cache_entry(const CacheKey& key, std::vector<BwItem>&& items);

// The same straight from the raw standard output of `bw list items`, read as
// parse_bw_item_listing reads it: each item goes into the entry as it is read, so no listed item
// is held beside the entry. Fails as parse_bw_item_listing does.
Result<BuiltEntry> build_cache_entry_from_listing(const CacheKey& key, std::string_view raw_stdout);

// Replaces the account's entry with `built`, sets the last sync time and rebuilds the view, all
// under one hold of the vault lock. `now_unix` is read by the caller before the call. A store
// that fails (an allocation) changes nothing.
StoreResult store_built_entry(VaultState& state, const CacheKey& key, BuiltEntry&& built,
                              std::uint64_t now_unix);

// As store_built_entry, but only while the cache's generation is still `generation` (no clear
// since it was read); otherwise nothing changes, the built entry is released (wiped) at once and
// none is returned.
std::optional<StoreResult> store_built_entry_unless_cleared(VaultState& state,
                                                            std::uint64_t generation,
                                                            const CacheKey& key, BuiltEntry&& built,
                                                            std::uint64_t now_unix);

// build_cache_entry, then store_built_entry.
StoreResult store_cache_entry(VaultState& state, const CacheKey& key, std::vector<BwItem>&& items,
                              std::uint64_t now_unix);

// The cache's generation, read under the vault lock.
std::uint64_t vault_cache_generation(VaultState& state);

// Empties the entries, the view and the last sync time under the vault lock and moves the
// generation on; reserved capacity is kept for the next store.
void clear_vault_cache(VaultState& state);

}  // namespace brisko
