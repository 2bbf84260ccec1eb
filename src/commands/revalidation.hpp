#pragma once

#include "platform/clock.hpp"
#include "platform/shell.hpp"
#include "session/auth_state.hpp"
#include "session/session_state.hpp"
#include "vault/vault_state.hpp"

namespace brisko {

// What the status revalidation reads and changes. The states and services live as long as the
// application, so the task holds them by reference.
struct RevalidationContext {
  SessionState& session;
  VaultState& vault;
  AuthSnapshotState& auth;
  platform::TaskRuntime& runtime;
  platform::EventService& events;
  const platform::Clock& clock;
};

// Starts the background check of the held session and returns at once. On the async runtime it
// reads the token (none: ends, running no `bw`); `bw status` then runs as a job on the blocking
// pool with its own copy of the token, and its outcome is applied back on the async runtime, so no
// runtime worker waits for `bw`. A status of locked, loggedout or unauthenticated, an error, or a
// job that fails counts as a lost session: session, vault cache and account snapshot are cleared
// and "bw-logged-out" is emitted. Otherwise the snapshot is refreshed from the status.
void revalidate_session(const RevalidationContext& context);

}  // namespace brisko
