#include "vault/vault_search.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include "session/session_token.hpp"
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

  [[nodiscard]] const std::vector<Hit>& hits() const noexcept { return best_; }

 private:
  std::size_t limit_;
  std::vector<Hit> best_;
};

// The first field at or after `from` whose text holds `position`: galloping, since the matches
// of one scan arrive in increasing positions and are often close together.
std::size_t field_at(const std::vector<std::size_t>& starts, std::size_t from,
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

// One substring pass over the whole index: each match is charged to its field, the scan then
// resumes at the next field, so every field is scored once by its first match.
void scan_index(const SearchIndex& index, std::string_view query, BestHits& best) {
  const char* const base = index.text.data();
  const char* const end = base + index.text.size();
  const char* from = base;
  std::size_t field = 0;
  std::size_t item = 0;
  std::uint16_t score = 0;
  while (const char* match = find_bytes(from, end, query)) {
    const auto position = static_cast<std::size_t>(match - base);
    field = field_at(index.starts, field, position);
    const std::size_t start = index.starts[field];
    const std::size_t length = index.starts[field + 1] - start - 1;  // without the '\n'
    const SearchWeights& weights = kFieldWeights[field % kFieldsPerItem];
    const std::uint16_t points = position != start        ? weights.contains
                                 : length == query.size() ? weights.equal
                                                          : weights.prefix;
    const std::size_t field_item = field / kFieldsPerItem;
    if (field_item != item) {
      if (score > 0) best.offer(Hit{score, index.name_rank[item], item});
      item = field_item;
      score = 0;
    }
    score = static_cast<std::uint16_t>(score + points);
    ++field;
    from = base + index.starts[field];
  }
  if (score > 0) best.offer(Hit{score, index.name_rank[item], item});
}

SearchResult to_result(const VaultItem& item) {
  VaultItemFields fields = item.fields();
  return SearchResult{item.id,
                      std::move(fields.name),
                      std::move(fields.item_type),
                      std::move(fields.urls),
                      std::move(fields.username),
                      std::move(fields.card_brand),
                      std::move(fields.card_last4),
                      std::move(fields.card_exp_month),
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

Result<std::vector<SearchResult>> vault_search(SessionState& session, VaultState& vault,
                                               const platform::Clock& clock, std::string_view query,
                                               std::optional<std::uint64_t> limit) {
  // Only whether a session exists matters; the copy is wiped at once.
  if (!current_session_token(session, vault, clock)) return Failure{vault_locked_error()};
  return search_vault_view(vault, query, effective_search_limit(limit));
}

}  // namespace brisko
