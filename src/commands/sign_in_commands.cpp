/*
 * Commands that sign in, unlock, sign out and quit, layered over the `bw` runners. A session key
 * that is returned is stored with its TTL against the clock, and the account snapshot is updated
 * according to each outcome. Logout and quit clear the session and the vault cache before anything
 * that can fail.
 */
#include "commands/sign_in_commands.hpp"

#include <string>
#include <utility>

#include "commands/session_guard.hpp"
#include "session/auth_snapshot.hpp"
#include "session/logged_out_event.hpp"
#include "session/session_token.hpp"

namespace brisko {
namespace {

SessionReply keep_session(SessionState& session, const platform::Clock& clock,
                          std::uint64_t ttl_seconds, SecretString key) {
  // The reply echoes the TTL that was used to store the key.
  store_session_token(session, std::move(key), ttl_seconds, clock);
  return SessionReply{ttl_seconds};
}

}  // namespace

Result<SessionReply> bw_login(SessionState& session, const platform::Clock& clock,
                              std::uint64_t ttl_seconds, const LoginRequest& request) {
  auto key = run_bw_login(request);
  if (!key) return Failure{std::move(key).error()};
  return keep_session(session, clock, ttl_seconds, std::move(*key));
}

Status<> bw_login_apikey(AuthSnapshotState& auth, std::string_view region,
                         const SecretString& client_id, const SecretString& client_secret) {
  auto server_url = run_bw_login_apikey(region, client_id, client_secret);
  if (!server_url) return Failure{std::move(server_url).error()};
  // The snapshot keeps no e-mail here, only the server URL chosen for the region.
  set_auth_snapshot(auth, std::nullopt, std::string(*server_url));
  return Done{};
}

Result<SessionReply> bw_unlock(AuthSnapshotState& auth, SessionState& session,
                               const platform::Clock& clock, std::uint64_t ttl_seconds,
                               const SecretString& password) {
  auto key = run_bw_unlock(password);
  if (!key) return Failure{std::move(key).error()};
  // The snapshot is marked signed in only after `bw unlock` has returned a key.
  mark_auth_signed_in(auth);
  return keep_session(session, clock, ttl_seconds, std::move(*key));
}

Status<> bw_logout(SessionState& session, VaultState& vault, AuthSnapshotState& auth,
                   platform::EventService& events) {
  clear_session(session, vault);
  // When `bw logout` fails, the local session is already gone, but the snapshot stays and no event
  // is sent; the error is returned.
  if (auto signed_out = run_bw_logout(); !signed_out) return signed_out;
  clear_auth_snapshot(auth);
  announce_logged_out(events);
  return Done{};
}

Status<> quit_app(SessionState& session, VaultState& vault, platform::ExitService& exit) {
  clear_session(session, vault);
  // A false return from request_exit falls back to ending the process immediately with the same
  // code.
  if (!exit.request_exit(0)) exit.exit_now(0);
  return Done{};
}

}  // namespace brisko
