#include "vault/vault_search.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <string>

#include "vault/search_index.hpp"
#include "vault/vault_cache.hpp"
#include "vault/vault_errors.hpp"

namespace brisko {
namespace {

// In the order the index lays out each item's texts.
constexpr std::array<SearchWeights, 3> kFieldWeights{kNameWeights, kUrlWeights, kUsernameWeights};
constexpr std::size_t kFieldsPerItem = kFieldWeights.size();

std::uint16_t field_score(std::string_view field, std::string_view query,
                          const SearchWeights& weights) noexcept {
  if (field.empty()) return 0;
  if (field == query) return weights.equal;
  if (field.starts_with(query)) return weights.prefix;
  if (find_bytes(field.data(), field.data() + field.size(), query) != nullptr)
    return weights.contains;
  return 0;
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

struct Hit {
  std::uint16_t score;
  std::uint32_t rank;  // the item's name rank, see SearchIndex
  std::size_t index;   // position in the view
};

// Hits in result order: higher score first, then by name rank, which already orders by display
// name, id and view position. The order is total, so keeping only the best few gives exactly
// the first hits of a stable sort of all of them.
bool before(const Hit& a, const Hit& b) noexcept {
  if (a.score != b.score) return a.score > b.score;
  return a.rank < b.rank;
}

// The best hits seen so far, at most `limit`, kept in result order.
class BestHits {
 public:
  explicit BestHits(std::size_t limit) : limit_(limit) { best_.reserve(limit + 1); }

  void offer(Hit hit) {
    if (best_.size() == limit_) {
      if (!before(hit, best_.back())) return;
      best_.pop_back();
    }
    best_.insert(std::upper_bound(best_.begin(), best_.end(), hit, before), hit);
  }

  [[nodiscard]] bool full() const noexcept { return best_.size() == limit_; }
  // Whether an item of this name rank scoring this much would be kept if offered now. Kept hits
  // are only ever replaced by better ones, so an item refused now would be refused later too.
  [[nodiscard]] bool would_keep(std::uint16_t score, std::uint32_t rank) const noexcept {
    return !full() || before(Hit{score, rank, 0}, best_.back());
  }

  // Whether an item scoring this much would be kept for some name rank.
  [[nodiscard]] bool might_keep(std::uint16_t score) const noexcept {
    return !full() || score >= best_.back().score;
  }

  [[nodiscard]] const std::vector<Hit>& hits() const noexcept { return best_; }

 private:
  std::size_t limit_;
  std::vector<Hit> best_;
};

// Whether the text at `at`, at least as long as the query, starts with it. Queries are short and
// most texts differ in their first byte, so a plain loop beats a call to memcmp.
bool starts_with_query(const char* at, std::string_view query) noexcept {
  for (std::size_t i = 0; i < query.size(); ++i) {
    if (at[i] != query[i]) return false;
  }
  return true;
}

// The most one text of the index can score: whether it equals or starts with the query shows in
// its first bytes, whether it holds the query further on only a scan would tell, so that is
// assumed whenever the text is long enough.
std::uint16_t text_bound(const SearchIndex& index, std::size_t text, const SearchWeights& weights,
                         std::string_view query) {
  const std::size_t start = index.starts[text];
  const std::size_t length = index.starts[text + 1] - start - 1;  // without the '\n'
  if (length < query.size()) return 0;
  const char* const at = index.text.data() + start;
  if (starts_with_query(at, query)) {
    return length == query.size() ? weights.equal : weights.prefix;
  }
  return length > query.size() ? weights.contains : 0;
}

// The most the texts of one item from `text` (its `field`-th) to its last can add.
std::uint16_t rest_bound(const SearchIndex& index, std::size_t text, std::size_t field,
                         std::string_view query) {
  std::uint16_t bound = 0;
  for (; field < kFieldsPerItem; ++field, ++text) {
    bound =
        static_cast<std::uint16_t>(bound + text_bound(index, text, kFieldWeights[field], query));
  }
  return bound;
}

// What the `field`-th text of an item scores.
std::uint16_t text_score(const SearchIndex& index, std::size_t text, std::size_t field,
                         std::string_view query) {
  const SearchWeights& weights = kFieldWeights[field];
  const std::uint16_t bound = text_bound(index, text, weights, query);
  if (bound != weights.contains) return bound;
  const char* const at = index.text.data() + index.starts[text];
  const char* const text_end = index.text.data() + index.starts[text + 1] - 1;
  return find_bytes(at + 1, text_end, query) != nullptr ? bound : 0;
}

// The most an item can score when none of its texts starts with the query.
constexpr std::uint16_t kNoPrefixBound =
    kNameWeights.contains + kUrlWeights.contains + kUsernameWeights.contains;
// How many items, after a hit that followed straight on from the one before, are weighed one by
// one before the substring pass takes over again: worth it while nearly every item holds the
// query, slower than the pass where hits are sparse.
constexpr std::size_t kWeighedItems = 16;

// The first field at or after `from` whose text holds `position`: galloping, since the matches
// of one scan arrive in increasing positions and are often close together.
std::size_t field_at(const std::vector<std::uint32_t>& starts, std::size_t from,
                     std::size_t position) {
  const std::size_t last = starts.size() - 1;  // starts[last] is the end of the text
  std::size_t low = from;
  std::size_t step = 1;
  while (low + step < last && starts[low + step] <= position) {
    low += step;
    step *= 2;
  }
  const std::size_t high = std::min(low + step, last);
  const auto it = std::upper_bound(starts.begin() + static_cast<std::ptrdiff_t>(low + 1),
                                   starts.begin() + static_cast<std::ptrdiff_t>(high), position);
  return static_cast<std::size_t>(it - starts.begin()) - 1;
}

// The pass once no item can be kept unless one of its texts starts with the query: only the
// query behind the line feed that ends the text before is looked for, and each item found is
// scored whole. `next` is the first text of an item after the first.
void scan_prefixes(const SearchIndex& index, std::string_view query, std::size_t next,
                   BestHits& best) {
  std::string needle(1, '\n');
  needle.append(query);
  const char* const base = index.text.data();
  const char* const end = base + index.text.size();
  const std::size_t texts = index.starts.size() - 1;
  while (next < texts) {
    const char* const match = find_bytes(base + index.starts[next] - 1, end, needle);
    if (match == nullptr) return;
    const std::size_t text =
        field_at(index.starts, next, static_cast<std::size_t>(match - base) + 1);
    const std::size_t item = text / kFieldsPerItem;
    next = (item + 1) * kFieldsPerItem;
    std::uint16_t score = 0;
    for (std::size_t field = 0; field < kFieldsPerItem; ++field) {
      const std::size_t t = item * kFieldsPerItem + field;
      score = static_cast<std::uint16_t>(score + text_score(index, t, field, query));
    }
    best.offer(Hit{score, index.name_rank[item], item});
  }
}

// One substring pass over the whole index: each match is charged to its text, the scan then
// resumes at the next text, so every text is scored once by its first match. Every hit is
// scored, but once `limit` hits are kept most hits of a common query cannot beat the worst of
// them, and what such a hit costs is bounded: the item is dropped as soon as even its best
// possible score would be refused (whether a text starts with the query shows in its first
// bytes); where hits come one after the other the next items are weighed that way before they
// are scanned; and once only items with a text that starts with the query can be kept, the pass
// looks for those texts alone.
void scan_index(const SearchIndex& index, std::string_view query, BestHits& best) {
  if (index.starts.empty()) return;  // an empty view has no index at all
  const char* const base = index.text.data();
  const char* const end = base + index.text.size();
  const std::size_t texts = index.starts.size() - 1;
  std::size_t next = 0;  // the first text not looked at yet
  std::size_t item = 0;  // the item whose score is being added up
  std::uint16_t score = 0;
  bool dense = false;  // the last match lay in the item the pass had started from
  const auto finish_item = [&] {
    if (score > 0) best.offer(Hit{score, index.name_rank[item], item});
    score = 0;
  };
  while (next < texts) {
    if (next % kFieldsPerItem == 0 && best.full()) {
      if (!best.might_keep(kNoPrefixBound)) return scan_prefixes(index, query, next, best);
      if (dense) {
        std::size_t weighed = next / kFieldsPerItem;
        const std::size_t stop = std::min(weighed + kWeighedItems, texts / kFieldsPerItem);
        while (weighed < stop &&
               !best.would_keep(rest_bound(index, next, 0, query), index.name_rank[weighed])) {
          ++weighed;
          next += kFieldsPerItem;
        }
        if (next == texts) break;
      }
    }
    const std::size_t from_item = next / kFieldsPerItem;
    const char* const match = find_bytes(base + index.starts[next], end, query);
    if (match == nullptr) break;
    const auto position = static_cast<std::size_t>(match - base);
    const std::size_t field = field_at(index.starts, next, position);
    const std::size_t start = index.starts[field];
    const std::size_t length = index.starts[field + 1] - start - 1;  // without the '\n'
    const SearchWeights& weights = kFieldWeights[field % kFieldsPerItem];
    const std::uint16_t points = position != start        ? weights.contains
                                 : length == query.size() ? weights.equal
                                                          : weights.prefix;
    if (field / kFieldsPerItem != item) {
      finish_item();
      item = field / kFieldsPerItem;
    }
    dense = item == from_item;
    score = static_cast<std::uint16_t>(score + points);
    next = field + 1;
    if (next % kFieldsPerItem != 0 && best.full() &&
        !best.would_keep(static_cast<std::uint16_t>(
                             score + rest_bound(index, next, next % kFieldsPerItem, query)),
                         index.name_rank[item])) {
      score = 0;
      next = (item + 1) * kFieldsPerItem;
    }
    if (next % kFieldsPerItem == 0) finish_item();
  }
  finish_item();
}

SearchResult to_result(const VaultItem& item) {
  VaultItemFields fields = item.fields();
  return SearchResult{std::string(item.id()),         std::move(fields.name),
                      std::move(fields.item_type),    std::move(fields.urls),
                      std::move(fields.username),     std::move(fields.card_brand),
                      std::move(fields.card_last4),   std::move(fields.card_exp_month),
                      std::move(fields.card_exp_year)};
}

}  // namespace

nlohmann::ordered_json to_json(const SearchResult& result) {
  nlohmann::ordered_json json;
  json["id"] = result.id;
  json["name"] = result.name;
  json["item_type"] = result.item_type;
  json["urls"] = result.urls;
  json["username"] = optional_text(result.username);
  json["card_brand"] = optional_text(result.card_brand);
  json["card_last4"] = optional_text(result.card_last4);
  json["card_exp_month"] = optional_text(result.card_exp_month);
  json["card_exp_year"] = optional_text(result.card_exp_year);
  return json;
}

nlohmann::ordered_json to_json(const std::vector<SearchResult>& results) {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const SearchResult& result : results) json.push_back(to_json(result));
  return json;
}

std::size_t effective_search_limit(std::optional<std::uint64_t> limit) noexcept {
  if (!limit) return DEFAULT_SEARCH_LIMIT;
  if (*limit == 0) return 1;
  if (*limit > MAX_SEARCH_LIMIT) return MAX_SEARCH_LIMIT;
  return static_cast<std::size_t>(*limit);
}

std::uint16_t score_item(const VaultItem& item, std::string_view normalized_query) noexcept {
  return static_cast<std::uint16_t>(
      field_score(item.search_name(), normalized_query, kNameWeights) +
      field_score(item.search_urls(), normalized_query, kUrlWeights) +
      field_score(item.search_username(), normalized_query, kUsernameWeights));
}

std::vector<SearchResult> search_vault_view(VaultState& vault, std::string_view query,
                                            std::size_t limit) {
  std::vector<SearchResult> results;
  const std::lock_guard lock(vault.mutex);
  const std::string normalized = normalize_search_text(query);
  if (normalized.size() < MIN_SEARCH_QUERY_BYTES || limit == 0) return results;
  // The index is rebuilt with every store; a view filled some other way gets one here.
  if (!search_index_fits(vault.items, vault.search_index)) {
    rebuild_search_index(vault.items, vault.search_index);
  }
  BestHits best(limit);
  scan_index(vault.search_index, normalized, best);
  results.reserve(best.hits().size());
  for (const Hit& hit : best.hits()) results.push_back(to_result(vault.items[hit.index]));
  return results;
}

}  // namespace brisko
