#include "session/session_token.hpp"

#include <chrono>
#include <mutex>
#include <utility>

// The state locks are std::mutex: a holder that throws unwinds and releases its lock_guard, so a
// lock cannot be left broken by a failed holder, and a lock that cannot be taken at all throws
// std::system_error, which nothing here catches and which therefore ends the process.

namespace brisko {
namespace {

// Wipes and forgets the token and its expiry; the caller holds the session lock.
void forget_locked(SessionState& session) {
  if (session.token) session.token->release();
  session.token.reset();
  session.expires_at.reset();
}

// now + seconds, saturating at the clock's last instant instead of overflowing.
platform::MonotonicInstant expiry_after(platform::MonotonicInstant now, std::uint64_t seconds) {
  using Instant = platform::MonotonicInstant;
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(Instant::max() - now).count();
  if (room < 0 || seconds >= static_cast<std::uint64_t>(room)) return Instant::max();
  return now + std::chrono::seconds(static_cast<std::chrono::seconds::rep>(seconds));
}

}  // namespace

SessionRead read_session_token(SessionState& session, const platform::Clock& clock) {
  std::lock_guard lock(session.mutex);
  if (!session.expires_at || clock.monotonic_now() < *session.expires_at) {
    return SessionRead{session.token, false};
  }
  forget_locked(session);
  return SessionRead{std::nullopt, true};
}

void forget_session_token(SessionState& session) {
  std::lock_guard lock(session.mutex);
  forget_locked(session);
}

void store_session_token(SessionState& session, SecretString token, std::uint64_t seconds,
                         const platform::Clock& clock) {
  std::lock_guard lock(session.mutex);
  forget_locked(session);
  session.expires_at = expiry_after(clock.monotonic_now(), seconds);
  session.token = std::move(token);
}

}  // namespace brisko
