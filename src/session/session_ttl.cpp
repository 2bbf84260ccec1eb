/*
 * Chooses the session lifetime in minutes from a short list of allowed values. It tries the stored
 * preference first, then the environment variable's text, then the 1440 default. It also writes
 * the login and unlock reply as JSON.
 */
#include "session/session_ttl.hpp"

#include "core/unsigned_decimal.hpp"

namespace brisko {

bool is_allowed_session_ttl_min(std::uint64_t minutes, bool debug) noexcept {
  switch (minutes) {
    case 240:
    case 480:
    case 1440:
    case 10080:
      return true;
    case kDebugSessionTtlMin:
      return debug;
    default:
      return false;
  }
}

std::optional<std::uint64_t> parse_ttl_minutes(std::string_view text) noexcept {
  return parse_unsigned_decimal(text);
}

std::uint64_t resolve_session_ttl_min(std::optional<std::uint64_t> preferred,
                                      const platform::EnvVar& env, bool debug) noexcept {
  if (preferred && is_allowed_session_ttl_min(*preferred, debug)) return *preferred;
  // An unset variable, or one that is not valid Unicode, goes straight to the default without
  // being parsed.
  if (!env.value || !env.valid_unicode) return kDefaultSessionTtlMin;
  const auto minutes = parse_ttl_minutes(*env.value);
  // "480" gives 480. "30" parses but is not allowed, so it gives 1440, as does "2" without debug.
  return minutes && is_allowed_session_ttl_min(*minutes, debug) ? *minutes : kDefaultSessionTtlMin;
}

nlohmann::ordered_json to_json(const SessionReply& reply) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["expires_in_sec"] = reply.expires_in_sec;
  return json;
}

}  // namespace brisko
