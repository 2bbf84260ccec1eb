#pragma once

namespace brisko {

// The three start-up flags, read once during set-up and only read afterwards (no lock).
struct AppFlags {
  bool debug = false;
  bool pro_features = false;
  bool experimental = false;
};

// The application's container for the flags: registered once during set-up, never locked.
struct AppFlagsState {
  AppFlags flags;
};

}  // namespace brisko
