#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace brisko::platform {

using MonotonicInstant = std::chrono::steady_clock::time_point;
using WallInstant = std::chrono::system_clock::time_point;

// Time as the core reads it. The session expiry runs on the monotonic clock; refresh times, TOTP
// codes and terms acceptance read the wall clock. Tests and the harness drive a ManualClock.
class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual MonotonicInstant monotonic_now() const = 0;
  [[nodiscard]] virtual WallInstant wall_now() const = 0;
};

// Whole seconds since 1970-01-01 UTC, 0 for a wall clock that reads earlier.
std::uint64_t unix_seconds_now(const Clock& clock);

class SystemClock final : public Clock {
 public:
  [[nodiscard]] MonotonicInstant monotonic_now() const override {
    return std::chrono::steady_clock::now();
  }
  [[nodiscard]] WallInstant wall_now() const override { return std::chrono::system_clock::now(); }
};

// A clock that moves only when told to. Thread-safe.
class ManualClock final : public Clock {
 public:
  ManualClock();
  [[nodiscard]] MonotonicInstant monotonic_now() const override;
  [[nodiscard]] WallInstant wall_now() const override;
  // Moves both clocks forward.
  void advance(std::chrono::milliseconds by);
  // Sets the wall clock; the monotonic clock is unchanged.
  void set_wall(WallInstant now);

 private:
  mutable std::mutex mutex_;
  MonotonicInstant monotonic_;
  WallInstant wall_;
};

}  // namespace brisko::platform
