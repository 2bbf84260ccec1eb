#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/clock.hpp"

namespace brisko {

// What the program last knew about the signed-in account, for the settings window.
struct AuthSnapshot {
  bool signed_in = false;
  std::optional<std::string> user_email;
  std::optional<std::string> server_url;
};

struct AuthSnapshotState {
  std::mutex mutex;
  AuthSnapshot snapshot;
};

// When the status revalidation last found the session good. Written, never read for scheduling.
struct AuthValidationState {
  std::mutex mutex;
  std::optional<platform::MonotonicInstant> last_validated_at;
};

}  // namespace brisko
