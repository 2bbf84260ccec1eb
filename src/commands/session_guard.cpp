/*
 * Ties the vault cache to the session token, so that a token expired on read or cleared on purpose
 * also empties the cache.
 */
#include "commands/session_guard.hpp"

#include <utility>

#include "session/session_token.hpp"
#include "vault/vault_cache.hpp"

namespace brisko {

std::optional<SecretString> current_session_token(SessionState& session, VaultState& vault,
                                                  const platform::Clock& clock) {
  SessionRead read = read_session_token(session, clock);
  // The cache is emptied only when this read found the expiry, not on every read that returns no
  // token.
  if (read.expired_now) clear_vault_cache(vault);
  return std::move(read.token);
}

void clear_session(SessionState& session, VaultState& vault) {
  forget_session_token(session);
  clear_vault_cache(vault);
}

}  // namespace brisko
