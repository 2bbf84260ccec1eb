#pragma once

#include <cstdint>
#include <optional>

#include "core/secret_string.hpp"
#include "platform/clock.hpp"
#include "session/session_state.hpp"
#include "vault/vault_state.hpp"

namespace brisko {

// The held session token, or none. A token whose expiry instant has come (reading exactly at the
// instant included) is wiped and forgotten here, and the vault cache emptied once, after the
// session lock is released: there is no timer, expiry takes effect on the first read after it.
std::optional<SecretString> current_session_token(SessionState& session, VaultState& vault,
                                                  const platform::Clock& clock);

// Forgets the token (wiped) and its expiry, then empties the vault cache.
void clear_session(SessionState& session, VaultState& vault);

// Keeps `token` for `seconds` from now on the monotonic clock, wiping any token held before.
void store_session_token(SessionState& session, SecretString token, std::uint64_t seconds,
                         const platform::Clock& clock);

}  // namespace brisko
