#pragma once

#include <mutex>
#include <optional>
#include <string>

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

}  // namespace brisko
