/*
 * Status and sync commands that run `bw` with the held session token, if there is one, after
 * current_session_token has applied any expiry.
 */
#include "commands/status_commands.hpp"

#include "commands/session_guard.hpp"
#include "core/text.hpp"
#include "session/auth_snapshot.hpp"
#include "vault/vault_cache.hpp"

namespace brisko {

Result<BwStatus> bw_status(SessionState& session, VaultState& vault, AuthSnapshotState& auth,
                           const platform::Clock& clock) {
  const auto token = current_session_token(session, vault, clock);
  // The status is read even when no token is held.
  auto status = read_bw_status(token);
  if (!status) return status;
  update_auth_snapshot(auth, *status);
  // Any status other than "unlocked", compared case-insensitively, empties the cache; an error has
  // already returned, leaving the cache untouched.
  if (ascii_lowercase(status->status) != "unlocked") clear_vault_cache(vault);
  return status;
}

Status<> bw_sync(SessionState& session, VaultState& vault, const platform::Clock& clock) {
  return run_bw_sync(current_session_token(session, vault, clock));
}

}  // namespace brisko
