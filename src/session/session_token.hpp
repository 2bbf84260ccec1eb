#pragma once

#include <cstdint>
#include <optional>

#include "core/secret_string.hpp"
#include "platform/clock.hpp"
#include "session/session_state.hpp"

namespace brisko {

// What one read of the session found: the held token (none when there is none or it expired),
// and whether this very read ended it.
struct SessionRead {
  std::optional<SecretString> token;
  bool expired_now = false;
};

// Reads the held token. A token whose expiry instant has come (reading exactly at the instant
// included) is wiped and forgotten here: there is no timer, expiry takes effect on the first read
// after it.
SessionRead read_session_token(SessionState& session, const platform::Clock& clock);

// Forgets the token (wiped) and its expiry.
void forget_session_token(SessionState& session);

// Keeps `token` for `seconds` from now on the monotonic clock, wiping any token held before.
void store_session_token(SessionState& session, SecretString token, std::uint64_t seconds,
                         const platform::Clock& clock);

}  // namespace brisko
