#pragma once

#include <cstdint>
#include <string_view>

#include "bw/sign_in.hpp"
#include "core/result.hpp"
#include "core/secret_string.hpp"
#include "platform/clock.hpp"
#include "platform/shell.hpp"
#include "session/auth_state.hpp"
#include "session/session_state.hpp"
#include "session/session_ttl.hpp"
#include "vault/vault_state.hpp"

namespace brisko {

// Command `bw_login`: signs in with e-mail and master password and keeps the session key `bw`
// returns for `ttl_seconds`. The password reaches `bw` only as BW_PASSWORD. The account snapshot
// is not changed.
Result<SessionReply> bw_login(SessionState& session, const platform::Clock& clock,
                              std::uint64_t ttl_seconds, const LoginRequest& request);

// Command `bw_login_apikey`: chooses the region's server, then signs in with the API key (handed
// over as BW_CLIENTID / BW_CLIENTSECRET). No session key is kept: the vault stays locked until
// `bw_unlock`. Reply null.
Status<> bw_login_apikey(AuthSnapshotState& auth, std::string_view region,
                         const SecretString& client_id, const SecretString& client_secret);

// Command `bw_unlock`: opens the vault with the master password (handed over as BW_PASSWORD) and
// keeps the session key for `ttl_seconds`.
Result<SessionReply> bw_unlock(AuthSnapshotState& auth, SessionState& session,
                               const platform::Clock& clock, std::uint64_t ttl_seconds,
                               const SecretString& password);

// Command `bw_logout`: forgets the session and empties the vault cache first, then signs `bw`
// out; on success clears the account snapshot and emits "bw-logged-out". Reply null.
Status<> bw_logout(SessionState& session, VaultState& vault, AuthSnapshotState& auth,
                   platform::EventService& events);

// Command `quit_app` (and the tray's Quit): forgets the session, then ends the application with
// exit code 0 through the event loop, or at once when the loop cannot be reached. Reply null.
Status<> quit_app(SessionState& session, VaultState& vault, platform::ExitService& exit);

}  // namespace brisko
