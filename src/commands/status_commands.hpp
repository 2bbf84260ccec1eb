#pragma once

#include "bw/bw_status.hpp"
#include "core/result.hpp"
#include "platform/clock.hpp"
#include "session/auth_state.hpp"
#include "session/session_state.hpp"
#include "vault/vault_state.hpp"

namespace brisko {

// Command `bw_status`: reads the status with the held session token (if any), refreshes the
// account snapshot, and empties the vault cache unless the vault is unlocked. The session is kept.
Result<BwStatus> bw_status(SessionState& session, VaultState& vault, AuthSnapshotState& auth,
                           const platform::Clock& clock);

// Command `bw_sync`: asks `bw` to synchronise; the reply is null. The vault cache is left alone.
Status<> bw_sync(SessionState& session, VaultState& vault, const platform::Clock& clock);

}  // namespace brisko
