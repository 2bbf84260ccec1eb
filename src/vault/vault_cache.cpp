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

// The trimmed secret, or none when it is missing or trims to empty. The listed block is reused
// when nothing needs trimming, so the secret is not copied once more.
std::optional<SecretString> trimmed_secret(std::optional<SecretString>& listed) {
  if (!listed) return std::nullopt;
  const std::string_view trimmed = trim_unicode(listed->view());
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.size() == listed->size()) return std::move(*listed);
  return SecretString(trimmed);
}

// The last four digits of `card_number` into `out`, or none when it has fewer than four.
std::optional<std::string_view> last_four_digits(std::string_view card_number, char (&out)[4]) {
  char digits[4];
  std::size_t count = 0;
  for (const char c : card_number) {
    if (c < '0' || c > '9') continue;
    digits[count % 4] = c;
    ++count;
  }
  if (count < 4) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i) out[i] = digits[(count + i) % 4];
  return std::string_view(out, 4);
}

std::optional<std::string_view> secret_view(const std::optional<SecretString>& secret) {
  return secret ? std::optional<std::string_view>(secret->view()) : std::nullopt;
}

void wipe_records(std::unordered_map<std::string, ItemSecrets>& secrets) noexcept {
  for (auto& [id, record] : secrets) wipe_secret_record(record);
}

// Inserts `record` under `id`; a record already there is wiped and replaced.
void put_record(std::unordered_map<std::string, ItemSecrets>& secrets, std::string&& id,
                ItemSecrets&& record) {
  auto [it, inserted] = secrets.try_emplace(std::move(id), std::move(record));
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

namespace {

// normalize_search_text, appended to `out`: one pass, no allocation once `out` has grown.
void append_normalized(std::string_view text, std::string& out) {
  const std::size_t start = out.size();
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
  if (out.size() > start && out.back() == ' ') out.pop_back();
}

}  // namespace

std::string normalize_search_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_normalized(text, out);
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

  // Reused from item to item: once they have grown, an item costs no allocation but its id, its
  // packed block, its record and its first URL's secret copy.
  std::vector<std::string_view> urls;
  std::string joined_urls;
  std::string search_name;
  std::string search_urls;
  std::string search_username;
  char last4[4];

  for (BwItem& listed : items) {
    const std::string_view listed_id = trim_unicode(listed.id);
    if (listed_id.empty()) {
      listed = BwItem{};
      continue;
    }
    std::string id;
    id.reserve(id_prefix.size() + listed_id.size());
    id.append(id_prefix).append(listed_id);

    ItemSecrets record;
    record.username = trimmed_secret(listed.username);
    record.password = trimmed_secret(listed.password);
    record.totp = trimmed_secret(listed.totp);
    record.card_brand = trimmed_secret(listed.card_brand);
    record.card_number = trimmed_secret(listed.card_number);
    record.card_exp_month = trimmed_secret(listed.card_exp_month);
    record.card_exp_year = trimmed_secret(listed.card_exp_year);
    record.card_cvv = trimmed_secret(listed.card_cvv);
    record.card_holder = trimmed_secret(listed.card_holder);

    VaultItemTexts texts;
    const std::string_view name = trim_unicode(listed.name);
    texts.name = name.empty() ? std::string_view("Untitled") : name;
    const std::string_view item_type = trim_unicode(listed.item_type);
    texts.item_type = item_type.empty() ? std::string_view("unknown") : item_type;
    urls.clear();
    joined_urls.clear();
    for (const std::string& uri : listed.uris) {
      const std::string_view url = trim_unicode(uri);
      if (url.empty()) continue;
      if (!urls.empty()) joined_urls.push_back(' ');
      joined_urls.append(url);
      urls.push_back(url);
    }
    texts.urls = urls.data();
    texts.url_count = urls.size();
    if (!urls.empty()) record.first_url = SecretString(urls.front());
    texts.username = secret_view(record.username);
    texts.card_brand = secret_view(record.card_brand);
    if (record.card_number) texts.card_last4 = last_four_digits(record.card_number->view(), last4);
    texts.card_exp_month = secret_view(record.card_exp_month);
    texts.card_exp_year = secret_view(record.card_exp_year);

    search_name.clear();
    append_normalized(texts.name, search_name);
    search_urls.clear();
    append_normalized(joined_urls, search_urls);
    search_username.clear();
    append_normalized(texts.username.value_or(std::string_view{}), search_username);
    texts.search_name = search_name;
    texts.search_urls = search_urls;
    texts.search_username = search_username;

    built.entry.items.emplace_back(id, texts);
    put_record(built.entry.secrets, std::move(id), std::move(record));
    // The listed item's remaining texts go now rather than with the whole list.
    listed = BwItem{};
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
  // What the store replaces ends up in these and is released (wiped) only after the lock:
  // releasing a whole vault need not hold up readers.
  CacheEntry replaced_entry;
  std::unordered_map<std::string, ItemSecrets> replaced_records;
  ViewItems view_items;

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
  for (auto it = state.cache.begin(); it != state.cache.end(); ++it) {
    if (it != old) item_total += it->second.items.size();
  }
  view_items.reserve(item_total);
  // In the map's order, the new entry in its key's place.
  bool added = false;
  for (auto it = state.cache.begin(); it != state.cache.end(); ++it) {
    if (!added && (it == old || key < it->first)) {
      view_items.append(built.entry.items);
      added = true;
    }
    if (it != old) view_items.append(it->second.items);
  }
  if (!added) view_items.append(built.entry.items);
  // No other account's records are in the view (the map was filled by stores alone).
  const bool only_account = state.cache.size() == (new_account ? 0U : 1U);
  if (!only_account) {
    // Room for every record at once, so that moving the old ones out and the new ones in below
    // allocates nothing.
    replaced_records.reserve(new_account ? 0 : old->second.items.size());
    state.secrets.reserve(state.secrets.size() + built.entry.secrets.size());
  }
  // A new account's map node is allocated now too, so that inserting it cannot fail.
  std::map<CacheKey, CacheEntry> staged;
  if (new_account) staged.emplace(key, CacheEntry{});
  // The index is only derived from the view (a search rebuilds one that does not fit it), so it
  // is rebuilt in place, last: the old one's storage is reused instead of held beside the new.
  try {
    rebuild_search_index(view_items, state.search_index);
  } catch (...) {
    clear_search_index(state.search_index);
    throw;
  }

  // Nothing below allocates or throws.
  if (only_account) {
    // The view's records are all this account's: the maps are exchanged whole.
    replaced_records.swap(state.secrets);
    state.secrets.swap(built.entry.secrets);
  } else {
    if (!new_account) {
      for (const VaultItem& item : old->second.items) {
        if (auto node = state.secrets.extract(item.id)) replaced_records.insert(std::move(node));
      }
    }
    state.secrets.merge(built.entry.secrets);
    // An id already held by another account's record: the later store's record is kept, as the
    // view always kept the later one.
    for (auto& [id, record] : built.entry.secrets) {
      ItemSecrets& held = state.secrets.find(id)->second;
      wipe_secret_record(held);
      held = std::move(record);
    }
    built.entry.secrets.clear();
  }
  if (new_account) {
    auto node = staged.extract(staged.begin());
    node.mapped() = std::move(built.entry);
    state.cache.insert(std::move(node));
  } else {
    std::swap(replaced_entry, old->second);
    std::swap(old->second, built.entry);
  }
  swap(state.items, view_items);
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
