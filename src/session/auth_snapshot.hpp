#pragma once

#include <optional>
#include <string>

#include "bw/bw_status.hpp"
#include "session/auth_state.hpp"

namespace brisko {

// Not signed in: no e-mail, no server URL.
void clear_auth_snapshot(AuthSnapshotState& auth);

// Signed in with exactly these e-mail and server URL.
void set_auth_snapshot(AuthSnapshotState& auth, std::optional<std::string> user_email,
                       std::optional<std::string> server_url);

// Signed in, e-mail and server URL kept as they are (a successful unlock).
void mark_auth_signed_in(AuthSnapshotState& auth);

// From a status `bw` reported: "loggedout" or "unauthenticated" (any ASCII case) clears the
// snapshot; any other status, "unknown" and an empty one included, sets it from the status.
void update_auth_snapshot(AuthSnapshotState& auth, const BwStatus& status);

// Reads the snapshot under its lock.
AuthSnapshot read_auth_snapshot(AuthSnapshotState& auth);

}  // namespace brisko
