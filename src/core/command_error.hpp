#pragma once

#include <string>
#include <utility>

namespace brisko {

// A failure of a vault-bridge operation. `kind` is one of the short codes below; `message` is
// shown to the user. The dispatcher sends it to the page as {"kind","message"}.
struct CommandError {
  std::string kind;
  std::string message;

  friend bool operator==(const CommandError&, const CommandError&) = default;
};

namespace error_kind {
inline constexpr const char* kMissing = "missing";
inline constexpr const char* kSpawnFailed = "spawn_failed";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kInvalidOutput = "invalid_output";
inline constexpr const char* kInvalidInput = "invalid_input";
inline constexpr const char* kUnauthenticated = "unauthenticated";
inline constexpr const char* kMissingField = "missing_field";
}  // namespace error_kind

inline CommandError make_error(std::string kind, std::string message) {
  return CommandError{std::move(kind), std::move(message)};
}

}  // namespace brisko
