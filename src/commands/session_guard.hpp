#pragma once

#include <optional>

#include "core/secret_string.hpp"
#include "platform/clock.hpp"
#include "session/session_state.hpp"
#include "vault/vault_state.hpp"

namespace brisko {

// No session, no cache: every command that ends a session or finds it expired goes through here,
// so the vault cache is emptied whenever the token goes.

// The held session token, or none. A token found expired is wiped and forgotten, and the vault
// cache emptied once, after the session lock is released.
std::optional<SecretString> current_session_token(SessionState& session, VaultState& vault,
                                                  const platform::Clock& clock);

// Forgets the token (wiped) and its expiry, then empties the vault cache.
void clear_session(SessionState& session, VaultState& vault);

}  // namespace brisko
