#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "platform/environment.hpp"

namespace brisko {

inline constexpr std::uint64_t kDefaultSessionTtlMin = 1440;
// Allowed only while the debug flag is set, so that expiry can be tried out quickly.
inline constexpr std::uint64_t kDebugSessionTtlMin = 2;
inline constexpr const char* kSessionTtlEnvVar = "BRISKO_SESSION_TTL_MIN";

// True for 240, 480, 1440 and 10080, and for 2 while `debug` is set.
bool is_allowed_session_ttl_min(std::uint64_t minutes, bool debug) noexcept;

// An unsigned 64-bit decimal exactly as written: an optional "+", then one or more digits and
// nothing else; none on anything else or on overflow.
std::optional<std::uint64_t> parse_ttl_minutes(std::string_view text) noexcept;

// The session's time-to-live in minutes: the stored preference when it is allowed, else the
// value of BRISKO_SESSION_TTL_MIN when it is allowed, else 1440.
std::uint64_t resolve_session_ttl_min(std::optional<std::uint64_t> preferred,
                                      const platform::EnvVar& env, bool debug) noexcept;

// Reply of `bw_login` and `bw_unlock`: how long the new session lasts.
struct SessionReply {
  std::uint64_t expires_in_sec = 0;
};
// {"expires_in_sec"}.
nlohmann::ordered_json to_json(const SessionReply& reply);

}  // namespace brisko
