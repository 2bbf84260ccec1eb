// Peak heap use of the vault cache for a synthetic vault, against the bytes of the texts it
// stores. The global allocation functions are replaced: each block carries a small header that
// says whether it was counted, so the listing handed to the store (built while counting is off)
// is left out even when the store frees it. Sizes are the allocator's usable sizes, so rounding
// is counted too.
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "support/synthetic_vault.hpp"
#include "vault/vault_cache.hpp"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};
std::atomic<bool> g_counting{true};

constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted_alloc(std::size_t size) {
  void* raw = std::malloc(size + kHeader);
  if (raw == nullptr) throw std::bad_alloc();
  const std::size_t counted = g_counting.load() ? malloc_usable_size(raw) - kHeader : 0;
  *static_cast<std::size_t*>(raw) = counted;
  const std::size_t live = g_live.fetch_add(counted) + counted;
  std::size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(raw) + kHeader;
}

void counted_free(void* block) noexcept {
  if (block == nullptr) return;
  void* raw = static_cast<char*>(block) - kHeader;
  g_live.fetch_sub(*static_cast<std::size_t*>(raw));
  std::free(raw);
}

std::size_t optional_size(const std::optional<std::string>& text) {
  return text ? text->size() : 0;
}

// Every text the cache holds for one item, each once: its id, its searchable texts and every
// field of its secret record.
std::size_t text_bytes(const brisko::VaultItem& item) {
  const brisko::VaultItemFields fields = item.fields();
  std::size_t bytes = item.id().size() + fields.name.size() + fields.item_type.size() +
                      fields.search_name.size() + fields.search_urls.size() +
                      fields.search_username.size() + optional_size(fields.username) +
                      optional_size(fields.card_brand) + optional_size(fields.card_last4) +
                      optional_size(fields.card_exp_month) + optional_size(fields.card_exp_year);
  for (const std::string& url : fields.urls) bytes += url.size();
  for (std::size_t field = 0; field < brisko::kSecretFieldCount; ++field) {
    bytes += item.secret(static_cast<brisko::SecretField>(field)).value_or("").size();
  }
  return bytes;
}

// Every text the cache holds, once: the entries hold every item and record; the view and the
// index refer to them.
std::size_t stored_text_bytes(const brisko::VaultState& vault) {
  std::size_t bytes = 0;
  for (const auto& [key, entry] : vault.cache) {
    for (const auto& item : entry.items) bytes += text_bytes(item);
  }
  return bytes;
}

struct Measure {
  std::size_t peak;      // highest live bytes during the store above the level before it
  std::size_t retained;  // live bytes after the store above the level before it
};

// How the listing reaches the store: as listed items (BwItems, uncounted), or as the output of
// `bw list items` (uncounted) read straight into the entry, as a refresh does.
enum class Source { kListedItems, kListingText };

Measure measure_store(brisko::VaultState& vault, std::size_t count, std::uint64_t seed,
                      Source source) {
  const brisko::CacheKey key =
      brisko::make_cache_key("alice@example.com", "https://vault.bitwarden.com");
  g_counting.store(false);
  const auto synthetic = brisko::bench::make_synthetic_vault(count, seed);
  auto listed = source == Source::kListedItems ? brisko::bench::to_bw_items(synthetic)
                                               : std::vector<brisko::BwItem>{};
  const std::string text =
      source == Source::kListingText ? brisko::bench::to_bw_list_json(synthetic) : std::string{};
  g_counting.store(true);
  const std::size_t before = g_live.load();
  g_peak.store(before);
  if (source == Source::kListedItems) {
    brisko::store_cache_entry(vault, key, std::move(listed), 1'780'000'000);
  } else {
    auto built = brisko::build_cache_entry_from_listing(key, text);
    if (!built) std::abort();
    brisko::store_built_entry(vault, key, std::move(built).value(), 1'780'000'000);
  }
  return Measure{g_peak.load() - before, g_live.load() - before};
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* block) noexcept { counted_free(block); }
void operator delete[](void* block) noexcept { counted_free(block); }
void operator delete(void* block, std::size_t) noexcept { counted_free(block); }
void operator delete[](void* block, std::size_t) noexcept { counted_free(block); }

namespace {

void report(const char* what, std::size_t count, Source source) {
  brisko::VaultState vault;
  const std::size_t empty = g_live.load();
  const Measure first = measure_store(vault, count, 1, source);
  const std::size_t texts = stored_text_bytes(vault);
  // A second refresh of the same account replaces its entry: the usual steady state.
  const std::size_t held = g_live.load() - empty;
  const Measure again = measure_store(vault, count, 2, source);
  const std::size_t texts_again = stored_text_bytes(vault);

  const auto ratio = [](std::size_t bytes, std::size_t of) {
    return static_cast<double>(bytes) / static_cast<double>(of);
  };
  std::printf("%s\n", what);
  std::printf("stored text bytes (each text once): %zu\n", texts);
  std::printf("first store:  peak %zu (%.2f x texts), held after %zu (%.2f x texts)\n", first.peak,
              ratio(first.peak, texts), first.retained, ratio(first.retained, texts));
  std::printf("second store: peak %zu (%.2f x texts), held after %zu (%.2f x texts)\n",
              held + again.peak, ratio(held + again.peak, texts_again), held + again.retained,
              ratio(held + again.retained, texts_again));
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000;
  std::printf("items: %zu\n", count);
  report("stored from listed items:", count, Source::kListedItems);
  report("read from the listing text into the entry (a refresh):", count, Source::kListingText);
  return 0;
}
