#include "commands/search_command.hpp"

#include "commands/session_guard.hpp"
#include "vault/vault_errors.hpp"

namespace brisko {

Result<std::vector<SearchResult>> vault_search(SessionState& session, VaultState& vault,
                                               const platform::Clock& clock, std::string_view query,
                                               std::optional<std::uint64_t> limit) {
  // Only whether a session exists matters; the copy is wiped at once.
  if (!current_session_token(session, vault, clock)) return Failure{vault_locked_error()};
  return search_vault_view(vault, query, effective_search_limit(limit));
}

}  // namespace brisko
