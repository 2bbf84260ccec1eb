#pragma once

#include <cstdint>

#include "app/app_flags.hpp"
#include "app/preferences/user_preferences.hpp"

namespace brisko {

// The session's time-to-live in minutes as it stands now: the stored preference, then
// BRISKO_SESSION_TTL_MIN (read afresh on each call), then the default; 2 only with the debug flag.
std::uint64_t chosen_session_ttl_min(PreferencesState& preferences, const AppFlags& flags);

}  // namespace brisko
