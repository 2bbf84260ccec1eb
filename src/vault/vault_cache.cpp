#include "vault/vault_cache.hpp"

#include <mutex>
#include <utility>

#include "core/text.hpp"
#include "vault/search_index.hpp"

namespace brisko {
namespace {

bool is_kept_search_byte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '/' ||
         c == ':' || c == '@' || c == '_';
}

// The trimmed text, or none when it trims to empty.
std::optional<std::string> trimmed_text(std::string_view text) {
  const std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The trimmed secret, or none when it is missing or trims to empty. The listed block is reused
// when nothing needs trimming, so the secret is not copied once more.
std::optional<SecretString> trimmed_secret(std::optional<SecretString>& listed) {
  if (!listed) return std::nullopt;
  const std::string_view trimmed = trim_unicode(listed->view());
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.size() == listed->size()) return std::move(*listed);
  return SecretString(trimmed);
}

std::optional<std::string> last_four_digits(std::string_view card_number) {
  char digits[4];
  std::size_t count = 0;
  for (const char c : card_number) {
    if (c < '0' || c > '9') continue;
    digits[count % 4] = c;
    ++count;
  }
  if (count < 4) return std::nullopt;
  std::string last4(4, '0');
  for (std::size_t i = 0; i < 4; ++i) last4[i] = digits[(count + i) % 4];
  return last4;
}

std::string join_urls(const std::vector<std::string>& urls) {
  std::string joined;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    joined.append(urls[i]);
  }
  return joined;
}

void wipe_records(std::unordered_map<std::string, ItemSecrets>& secrets) noexcept {
  for (auto& [id, record] : secrets) wipe_secret_record(record);
}

// Inserts `record` under `id`; a record already there is wiped and replaced.
void put_record(std::unordered_map<std::string, ItemSecrets>& secrets, const std::string& id,
                ItemSecrets&& record) {
  auto [it, inserted] = secrets.try_emplace(id, std::move(record));
  if (!inserted) {
    wipe_secret_record(it->second);
    it->second = std::move(record);
  }
}

void clear_view(VaultState& state) noexcept {
  state.items.clear();
  wipe_records(state.secrets);
  state.secrets.clear();
  clear_search_index(state.search_index);
}

}  // namespace

std::string normalize_search_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool after_separator = true;
  for (const char raw : text) {
    const char c = (raw >= 'A' && raw <= 'Z') ? static_cast<char>(raw - 'A' + 'a') : raw;
    if (is_kept_search_byte(c)) {
      out.push_back(c);
      after_separator = false;
    } else if (!after_separator) {
      // Bytes of one non-ASCII character are all separators, so a character is one run.
      out.push_back(' ');
      after_separator = true;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string cache_key_part(std::string_view source, std::string_view default_text) {
  const std::string_view trimmed = trim_unicode(source);
  if (trimmed.empty()) return std::string(default_text);
  std::string part = normalize_search_text(trimmed);
  for (char& c : part) {
    if (c == ' ') c = '_';
  }
  return part;
}

CacheKey make_cache_key(std::optional<std::string_view> user_email,
                        std::optional<std::string_view> server_url) {
  return CacheKey{cache_key_part(kCacheProvider, kDefaultProvider),
                  cache_key_part(user_email.value_or(std::string_view{}), kDefaultAccount),
                  cache_key_part(server_url.value_or(std::string_view{}), kDefaultServer)};
}

BuiltEntry build_cache_entry(const CacheKey& key, std::vector<BwItem>&& items) {
  BuiltEntry built;
  built.entry.items.reserve(items.size());
  built.entry.secrets.reserve(items.size());
  std::string id_prefix;
  id_prefix.append(key.provider).append(kItemIdSeparator);
  id_prefix.append(key.account).append(kItemIdSeparator);
  id_prefix.append(key.server).append(kItemIdSeparator);

  for (BwItem& listed : items) {
    const std::string_view listed_id = trim_unicode(listed.id);
    if (listed_id.empty()) {
      listed = BwItem{};
      continue;
    }
    std::string id;
    id.reserve(id_prefix.size() + listed_id.size());
    id.append(id_prefix).append(listed_id);

    VaultItemFields fields;
    fields.name = trimmed_text(listed.name).value_or("Untitled");
    fields.item_type = trimmed_text(listed.item_type).value_or("unknown");
    fields.urls.reserve(listed.uris.size());
    for (const std::string& uri : listed.uris) {
      if (auto url = trimmed_text(uri)) fields.urls.push_back(std::move(*url));
    }

    ItemSecrets record;
    record.username = trimmed_secret(listed.username);
    record.password = trimmed_secret(listed.password);
    record.totp = trimmed_secret(listed.totp);
    if (!fields.urls.empty()) record.first_url = SecretString(fields.urls.front());
    record.card_brand = trimmed_secret(listed.card_brand);
    record.card_number = trimmed_secret(listed.card_number);
    record.card_exp_month = trimmed_secret(listed.card_exp_month);
    record.card_exp_year = trimmed_secret(listed.card_exp_year);
    record.card_cvv = trimmed_secret(listed.card_cvv);
    record.card_holder = trimmed_secret(listed.card_holder);
    // The listed item's remaining texts go now rather than with the whole list.
    listed = BwItem{};

    if (record.username) fields.username = std::string(record.username->view());
    if (record.card_brand) fields.card_brand = std::string(record.card_brand->view());
    if (record.card_number) fields.card_last4 = last_four_digits(record.card_number->view());
    if (record.card_exp_month) fields.card_exp_month = std::string(record.card_exp_month->view());
    if (record.card_exp_year) fields.card_exp_year = std::string(record.card_exp_year->view());

    fields.search_name = normalize_search_text(fields.name);
    fields.search_urls = normalize_search_text(join_urls(fields.urls));
    fields.search_username = normalize_search_text(fields.username.value_or(std::string{}));

    put_record(built.entry.secrets, id, std::move(record));
    built.entry.items.emplace_back(std::move(id), fields);
  }
  std::vector<BwItem>().swap(items);
  built.item_count = built.entry.items.size();
  return built;
}

namespace {

// The store; with `generation`, only while the cache's generation is still that one.
std::optional<StoreResult> store_entry(VaultState& state, const std::uint64_t* generation,
                                       const CacheKey& key, std::vector<BwItem>&& items,
                                       std::uint64_t now_unix) {
  // The new view is built here and swapped in; what it replaces then sits in these, and is
  // released (wiped) only after the lock: releasing a whole vault need not hold up readers.
  CacheEntry replaced_entry;
  std::vector<VaultItem> view_items;
  std::unordered_map<std::string, ItemSecrets> view_secrets;
  SearchIndex view_index;

  const std::lock_guard lock(state.mutex);
  if (generation != nullptr && *generation != state.generation) {
    std::vector<BwItem>().swap(items);
    return std::nullopt;
  }
  // Everything that can fail (an allocation, an item too large) happens before the cache changes,
  // so a failure part-way leaves the old entries and the old view as they were, and no reader
  // ever sees a view that lacks another account's items.
  BuiltEntry built = build_cache_entry(key, std::move(items));
  const auto old = state.cache.find(key);
  const bool new_account = old == state.cache.end();

  std::size_t item_total = built.entry.items.size();
  std::size_t record_total = built.entry.secrets.size();
  for (auto it = state.cache.begin(); it != state.cache.end(); ++it) {
    if (it == old) continue;
    item_total += it->second.items.size();
    record_total += it->second.secrets.size();
  }
  view_items.reserve(item_total);
  view_secrets.reserve(record_total);
  const auto add_to_view = [&](const CacheEntry& entry) {
    view_items.insert(view_items.end(), entry.items.begin(), entry.items.end());
    for (const auto& [id, record] : entry.secrets)
      put_record(view_secrets, id, ItemSecrets(record));
  };
  // In the map's order, the new entry in its key's place.
  bool added = false;
  for (auto it = state.cache.begin(); it != state.cache.end(); ++it) {
    if (!added && (it == old || key < it->first)) {
      add_to_view(built.entry);
      added = true;
    }
    if (it != old) add_to_view(it->second);
  }
  if (!added) add_to_view(built.entry);
  rebuild_search_index(view_items, view_index);
  // A new account's map node is allocated now too, so that inserting it cannot fail.
  std::map<CacheKey, CacheEntry> staged;
  if (new_account) staged.emplace(key, CacheEntry{});

  // Nothing below allocates or throws.
  if (new_account) {
    auto node = staged.extract(staged.begin());
    node.mapped() = std::move(built.entry);
    state.cache.insert(std::move(node));
  } else {
    std::swap(replaced_entry, old->second);
    std::swap(old->second, built.entry);
  }
  std::swap(state.items, view_items);
  std::swap(state.secrets, view_secrets);
  std::swap(state.search_index, view_index);
  state.last_sync_unix = now_unix;
  return StoreResult{built.item_count, now_unix};
}

}  // namespace

StoreResult store_cache_entry(VaultState& state, const CacheKey& key, std::vector<BwItem>&& items,
                              std::uint64_t now_unix) {
  return *store_entry(state, nullptr, key, std::move(items), now_unix);
}

std::optional<StoreResult> store_cache_entry_unless_cleared(VaultState& state,
                                                            std::uint64_t generation,
                                                            const CacheKey& key,
                                                            std::vector<BwItem>&& items,
                                                            std::uint64_t now_unix) {
  return store_entry(state, &generation, key, std::move(items), now_unix);
}

std::uint64_t vault_cache_generation(VaultState& state) {
  const std::lock_guard lock(state.mutex);
  return state.generation;
}

void clear_vault_cache(VaultState& state) {
  const std::lock_guard lock(state.mutex);
  for (auto& [key, entry] : state.cache) wipe_records(entry.secrets);
  state.cache.clear();
  clear_view(state);
  state.last_sync_unix.reset();
  ++state.generation;
}

void wipe_secret_record(ItemSecrets& record) noexcept {
  for (std::optional<SecretString>* field :
       {&record.username, &record.password, &record.totp, &record.first_url, &record.card_brand,
        &record.card_number, &record.card_exp_month, &record.card_exp_year, &record.card_cvv,
        &record.card_holder}) {
    if (*field) field->reset();
  }
}

}  // namespace brisko
