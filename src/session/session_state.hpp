#pragma once

#include <mutex>
#include <optional>

#include "core/secret_string.hpp"
#include "platform/clock.hpp"

namespace brisko {

// The session key `bw` handed back, kept in memory only, with its expiry on the monotonic clock.
// Both fields are set and cleared together. The token is wiped before its memory is released.
struct SessionState {
  std::mutex mutex;
  std::optional<SecretString> token;
  std::optional<platform::MonotonicInstant> expires_at;
};

}  // namespace brisko
