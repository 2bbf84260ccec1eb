#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/vault_state.hpp"

namespace brisko {

inline constexpr std::size_t MIN_SEARCH_QUERY_BYTES = 3;
inline constexpr std::size_t DEFAULT_SEARCH_LIMIT = 20;
inline constexpr std::size_t MAX_SEARCH_LIMIT = 20;

// Weights per compared field: the query equals the field, starts it, or occurs later in it.
struct SearchWeights {
  std::uint16_t equal;
  std::uint16_t prefix;
  std::uint16_t contains;
};
inline constexpr SearchWeights kNameWeights{1800, 900, 550};
inline constexpr SearchWeights kUrlWeights{900, 500, 300};
inline constexpr SearchWeights kUsernameWeights{600, 320, 220};

// One search hit as the page receives it; never a secret.
struct SearchResult {
  std::string id;
  std::string name;
  std::string item_type;
  std::vector<std::string> urls;
  std::optional<std::string> username;
  std::optional<std::string> card_brand;
  std::optional<std::string> card_last4;
  std::optional<std::string> card_exp_month;
  std::optional<std::string> card_exp_year;

  friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

nlohmann::ordered_json to_json(const SearchResult& result);
nlohmann::ordered_json to_json(const std::vector<SearchResult>& results);

// 0 becomes 1, more than MAX_SEARCH_LIMIT becomes MAX_SEARCH_LIMIT, none gives the default.
std::size_t effective_search_limit(std::optional<std::uint64_t> limit) noexcept;

// The score of one item for a normalised query, 0 when nothing matches.
std::uint16_t score_item(const VaultItem& item, std::string_view normalized_query) noexcept;

// Scores the whole view under the vault lock and copies out the best `limit` hits, ordered by
// score (high first), then display name and id (bytewise, unsigned), then view order.
std::vector<SearchResult> search_vault_view(VaultState& vault, std::string_view query,
                                            std::size_t limit);

}  // namespace brisko
