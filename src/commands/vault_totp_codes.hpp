#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/command_error.hpp"
#include "core/result.hpp"
#include "core/secret_string.hpp"
#include "platform/clock.hpp"
#include "session/session_state.hpp"
#include "vault/vault_state.hpp"

namespace brisko {

// One entry of the `vault_totp_codes` reply.
struct TotpCode {
  std::string item_id;  // as requested, trimmed
  SecretString code;
  std::uint64_t period_sec = 0;
  std::uint64_t expires_in_sec = 0;  // 1 to period_sec
};

// The reply as compact JSON, [{"itemId","code","periodSec","expiresInSec"},...], written straight
// into a SecretString so that no copy of a code is left in freed memory.
SecretString totp_codes_json(const std::vector<TotpCode>& codes);

// The body of `vault_totp_codes`: the current code of each requested item, in the order of first
// request, each id once. Items without a usable TOTP text are left out. Without a session the
// call is rejected ("unauthenticated"), even for an empty list. All codes are computed for one
// reading of the wall clock, under one hold of the vault lock.
Result<std::vector<TotpCode>> vault_totp_codes(SessionState& session, VaultState& vault,
                                               const platform::Clock& clock,
                                               const std::vector<std::string>& item_ids);

}  // namespace brisko
