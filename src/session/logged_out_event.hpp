#pragma once

#include "platform/shell.hpp"

namespace brisko {

// Tells every page that the account is signed out or the session is lost.
inline constexpr const char* kLoggedOutEvent = "bw-logged-out";

// Emits kLoggedOutEvent with a null payload. A page that misses it finds out on its next command,
// so a failure to emit is not an error of the caller.
inline void announce_logged_out(platform::EventService& events) {
  static_cast<void>(events.emit_to_all(kLoggedOutEvent, "null"));
}

}  // namespace brisko
