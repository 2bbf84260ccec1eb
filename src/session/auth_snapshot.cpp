/*
 * Keeps the account snapshot behind its mutex. Each writer replaces or edits it inside one
 * lock_guard, and readers get a copy taken under the same lock, so a reader never sees a
 * half-written snapshot. update_auth_snapshot turns a reported status into a clear or a set.
 */
#include "session/auth_snapshot.hpp"

#include <mutex>
#include <utility>

#include "core/text.hpp"

namespace brisko {

void clear_auth_snapshot(AuthSnapshotState& auth) {
  std::lock_guard lock(auth.mutex);
  auth.snapshot = AuthSnapshot{};
}

void set_auth_snapshot(AuthSnapshotState& auth, std::optional<std::string> user_email,
                       std::optional<std::string> server_url) {
  std::lock_guard lock(auth.mutex);
  auth.snapshot = AuthSnapshot{true, std::move(user_email), std::move(server_url)};
}

void mark_auth_signed_in(AuthSnapshotState& auth) {
  std::lock_guard lock(auth.mutex);
  auth.snapshot.signed_in = true;
}

void update_auth_snapshot(AuthSnapshotState& auth, const BwStatus& status) {
  const std::string lowered = ascii_lowercase(status.status);
  if (lowered == "loggedout" || lowered == "unauthenticated") {
    // No lock is taken here because the called functions take auth.mutex themselves, and a
    // std::mutex locked twice by one thread deadlocks.
    clear_auth_snapshot(auth);
  } else {
    set_auth_snapshot(auth, status.user_email, status.server_url);
  }
}

AuthSnapshot read_auth_snapshot(AuthSnapshotState& auth) {
  std::lock_guard lock(auth.mutex);
  return auth.snapshot;
}

}  // namespace brisko
