#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/clock.hpp"
#include "session/session_state.hpp"
#include "vault/vault_search.hpp"
#include "vault/vault_state.hpp"

namespace brisko {

// The `vault_search` command: session check first, then the search.
Result<std::vector<SearchResult>> vault_search(SessionState& session, VaultState& vault,
                                               const platform::Clock& clock, std::string_view query,
                                               std::optional<std::uint64_t> limit);

}  // namespace brisko
