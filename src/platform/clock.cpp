/*
 * Implements the whole-seconds helper and a ManualClock whose two instants share one mutex, so
 * advance moves both together.
 */
#include "platform/clock.hpp"

namespace brisko::platform {

std::uint64_t unix_seconds_now(const Clock& clock) {
  const auto since_epoch = clock.wall_now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A wall clock reading before 1970 gives a negative count, which is clamped to 0 instead of
  // wrapping to a huge unsigned value.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

ManualClock::ManualClock()
    : monotonic_(std::chrono::steady_clock::time_point{} + std::chrono::hours(1)),
      wall_(std::chrono::system_clock::time_point{} + std::chrono::seconds(1'700'000'000)) {}

MonotonicInstant ManualClock::monotonic_now() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

WallInstant ManualClock::wall_now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

void ManualClock::advance(std::chrono::milliseconds by) {
  std::lock_guard lock(mutex_);
  monotonic_ += by;
  wall_ += by;
}

void ManualClock::set_wall(WallInstant now) {
  std::lock_guard lock(mutex_);
  wall_ = now;
}

}  // namespace brisko::platform
