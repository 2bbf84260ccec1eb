/*
 * Copies the stored session time-to-live under the preferences lock, then resolves it outside the
 * lock against the environment variable and the debug flag.
 */
#include "app/preferences/session_ttl_choice.hpp"

#include <mutex>
#include <optional>

#include "platform/environment.hpp"
#include "session/session_ttl.hpp"

namespace brisko {

std::uint64_t chosen_session_ttl_min(PreferencesState& preferences, const AppFlags& flags) {
  std::optional<std::uint64_t> preferred;
  {
    std::lock_guard lock(preferences.mutex);
    preferred = preferences.preferences.session_ttl_min;
  }
  return resolve_session_ttl_min(preferred, platform::read_env(kSessionTtlEnvVar), flags.debug);
}

}  // namespace brisko
