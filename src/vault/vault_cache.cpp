#include "vault/vault_cache.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "bw/listed_item.hpp"
#include "bw/listing_json.hpp"
#include "core/text.hpp"
#include "vault/record_index.hpp"
#include "vault/search_index.hpp"

namespace brisko {
namespace {

bool is_kept_search_byte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '/' ||
         c == ':' || c == '@' || c == '_';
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

std::optional<std::string_view> present(std::string_view text) noexcept {
  return text.empty() ? std::nullopt : std::optional<std::string_view>(text);
}

void clear_view(VaultState& state) noexcept {
  state.items.clear();
  state.records.slots.clear();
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

namespace {

// Builds an entry item by item as the listed items come. Its scratch texts are reused from item
// to item: once they have grown, an item costs no allocation of its own; its texts and record are
// carved from the entry's storage.
class EntryBuilder final : public ListedItemSink {
 public:
  explicit EntryBuilder(const CacheKey& key) {
    id_prefix_.append(key.provider).append(kItemIdSeparator);
    id_prefix_.append(key.account).append(kItemIdSeparator);
    id_prefix_.append(key.server).append(kItemIdSeparator);
  }

  void reserve(std::size_t items) { built_.entry.items.reserve(items); }

  void add(const ListedItem& listed) override {
    const std::string_view listed_id = trim_unicode(listed.id);
    if (listed_id.empty()) return;
    // Views into the listed item, which lives until both blocks are written.
    SecretFieldTexts secrets{};
    for (std::size_t field = 0; field < kSecretFieldCount; ++field) {
      if (listed.secrets[field]) secrets[field] = trim_unicode(*listed.secrets[field]);
    }

    VaultItemTexts texts;
    texts.id_prefix = id_prefix_;
    texts.id = listed_id;
    const std::string_view name = trim_unicode(listed.name);
    texts.name = name.empty() ? std::string_view("Untitled") : name;
    const std::string_view item_type = trim_unicode(listed.item_type);
    texts.item_type = item_type.empty() ? std::string_view("unknown") : item_type;
    urls_.clear();
    joined_urls_.clear();
    for (const std::string& uri : listed.uris) {
      const std::string_view url = trim_unicode(uri);
      if (url.empty()) continue;
      if (!urls_.empty()) joined_urls_.push_back(' ');
      joined_urls_.append(url);
      urls_.push_back(url);
    }
    texts.urls = urls_.data();
    texts.url_count = urls_.size();
    secrets[field_index(SecretField::first_url)] =
        urls_.empty() ? std::string_view{} : urls_.front();
    const auto secret = [&secrets](SecretField field) { return secrets[field_index(field)]; };
    texts.username = present(secret(SecretField::username));
    texts.card_brand = present(secret(SecretField::card_brand));
    texts.card_last4 = last_four_digits(secret(SecretField::card_number), last4_);
    texts.card_exp_month = present(secret(SecretField::card_exp_month));
    texts.card_exp_year = present(secret(SecretField::card_exp_year));

    search_name_.clear();
    append_normalized(texts.name, search_name_);
    search_urls_.clear();
    append_normalized(joined_urls_, search_urls_);
    search_username_.clear();
    append_normalized(texts.username.value_or(std::string_view{}), search_username_);
    texts.search_name = search_name_;
    texts.search_urls = search_urls_;
    texts.search_username = search_username_;

    CacheEntry& entry = built_.entry;
    char* const packed = entry.storage.text_bytes(VaultItem::packed_size(texts));
    VaultItem::pack(texts, packed);
    char* record = nullptr;
    if (const std::size_t bytes = VaultItem::record_size(secrets); bytes != 0) {
      record = entry.storage.secret_bytes(bytes);
      VaultItem::pack_record(secrets, record);
    }
    entry.items.emplace_back(packed, record);
  }

  // A listing read as it comes does not say how many items it holds, so the item list grew by
  // doubling; it is cut to size here, before the store adds the view and its indexes, which need
  // more than the copy does.
  BuiltEntry finish() && {
    built_.entry.items.shrink_to_fit();
    built_.item_count = built_.entry.items.size();
    return std::move(built_);
  }

 private:
  BuiltEntry built_;
  std::string id_prefix_;
  std::vector<std::string_view> urls_;
  std::string joined_urls_;
  std::string search_name_;
  std::string search_urls_;
  std::string search_username_;
  char last4_[4] = {};
};

}  // namespace

BuiltEntry build_cache_entry(const CacheKey& key, std::vector<BwItem>&& items) {
  EntryBuilder builder(key);
  builder.reserve(items.size());
  for (BwItem& listed : items) {
    builder.add(listed_item_of(listed));
    // The listed item goes now rather than with the whole list.
    listed = BwItem{};
  }
  std::vector<BwItem>().swap(items);
  return std::move(builder).finish();
}

Result<BuiltEntry> build_cache_entry_from_listing(const CacheKey& key,
                                                  std::string_view raw_stdout) {
  EntryBuilder builder(key);
  if (auto parsed = parse_bw_item_listing(raw_stdout, builder); !parsed) {
    return Failure{std::move(parsed).error()};
  }
  return std::move(builder).finish();
}

namespace {

// The store; with `generation`, only while the cache's generation is still that one.
std::optional<StoreResult> store_entry(VaultState& state, const std::uint64_t* generation,
                                       const CacheKey& key, BuiltEntry&& built,
                                       std::uint64_t now_unix) {
  // What the store replaces ends up in these and is released (wiped) only after the lock:
  // releasing a whole vault need not hold up readers.
  CacheEntry replaced_entry;
  RecordIndex replaced_records;
  ViewItems view_items;

  const std::lock_guard lock(state.mutex);
  if (generation != nullptr && *generation != state.generation) {
    const BuiltEntry dropped = std::move(built);
    return std::nullopt;
  }
  // Everything that can fail (an allocation) happens before the cache changes, so a failure
  // part-way leaves the old entries and the old view as they were, and no reader ever sees a
  // view that lacks another account's items.
  const auto old = state.cache.find(key);
  const bool new_account = old == state.cache.end();

  std::size_t item_total = built.entry.items.size();
  for (auto it = state.cache.begin(); it != state.cache.end(); ++it) {
    if (it != old) item_total += it->second.items.size();
  }
  view_items.reserve(item_total);
  // In the map's order, the new entry in its key's place; each entry's run of the view is noted
  // with the store that made it.
  const std::uint64_t new_order = state.stores + 1;
  std::vector<std::pair<std::uint64_t, ViewRange>> runs;
  runs.reserve(state.cache.size() + 1);
  const auto append = [&](const CacheEntry& entry, std::uint64_t order) {
    const std::size_t begin = view_items.size();
    view_items.append(entry.items);
    runs.emplace_back(order, ViewRange{begin, view_items.size()});
  };
  bool added = false;
  std::size_t built_begin = 0;
  const auto append_built = [&] {
    built_begin = view_items.size();
    append(built.entry, new_order);
    added = true;
  };
  for (auto it = state.cache.begin(); it != state.cache.end(); ++it) {
    if (!added && (it == old || key < it->first)) append_built();
    if (it != old) append(it->second, it->second.stored_order);
  }
  if (!added) append_built();
  std::sort(runs.begin(), runs.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ViewRange> ranges;
  ranges.reserve(runs.size());
  for (const auto& run : runs) ranges.push_back(run.second);
  // A listing that repeats an id keeps the later item's record; the earlier one is wiped now
  // rather than with the entry. Repeats within the older entries were wiped when they were stored.
  std::vector<std::size_t> superseded;
  RecordIndex records = build_record_index(view_items, ranges, &superseded);
  // A new account's map node is allocated now too, so that inserting it cannot fail.
  std::map<CacheKey, CacheEntry> staged;
  if (new_account) staged.emplace(key, CacheEntry{});
  // The index is only derived from the view (a search rebuilds one that does not fit it), so it
  // is rebuilt in place, last: the old one's storage is reused instead of held beside the new.
  rebuild_search_index(view_items, state.search_index);

  // Nothing below allocates or throws.
  for (const std::size_t position : superseded) {
    if (position >= built_begin && position - built_begin < built.entry.items.size()) {
      built.entry.items[position - built_begin].wipe_record();
    }
  }
  replaced_records = std::exchange(state.records, std::move(records));
  built.entry.stored_order = new_order;
  state.stores = new_order;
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

StoreResult store_built_entry(VaultState& state, const CacheKey& key, BuiltEntry&& built,
                              std::uint64_t now_unix) {
  return *store_entry(state, nullptr, key, std::move(built), now_unix);
}

std::optional<StoreResult> store_built_entry_unless_cleared(VaultState& state,
                                                            std::uint64_t generation,
                                                            const CacheKey& key, BuiltEntry&& built,
                                                            std::uint64_t now_unix) {
  return store_entry(state, &generation, key, std::move(built), now_unix);
}

StoreResult store_cache_entry(VaultState& state, const CacheKey& key, std::vector<BwItem>&& items,
                              std::uint64_t now_unix) {
  return store_built_entry(state, key, build_cache_entry(key, std::move(items)), now_unix);
}

std::uint64_t vault_cache_generation(VaultState& state) {
  const std::lock_guard lock(state.mutex);
  return state.generation;
}

void clear_vault_cache(VaultState& state) {
  const std::lock_guard lock(state.mutex);
  state.cache.clear();
  clear_view(state);
  state.last_sync_unix.reset();
  ++state.generation;
}

}  // namespace brisko
