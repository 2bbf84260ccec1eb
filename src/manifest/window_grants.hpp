#pragma once

// Which page-side shell operation each window may call. The program's own commands (the
// dispatcher's) are open to every window and never pass through here; the shell's operations are
// closed unless this table names the calling window, and pages from any origin other than the
// embedded assets get none.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace brisko::manifest {

// One bit per window label.
enum WindowMask : std::uint8_t {
  kGrantMain = 1U << 0U,
  kGrantSettings = 1U << 1U,
  kGrantTerms = 1U << 2U,
  kGrantAll = kGrantMain | kGrantSettings | kGrantTerms,
};

struct OperationGrant {
  std::string_view operation;  // "group:name", e.g. "window:set_size"
  std::uint8_t windows;        // WindowMask bits
};

// The resolved grant: every operation that some window may call.
std::span<const OperationGrant> operation_grants();

// The URL opener's allow list, matched on the whole URL with "*" as any run of characters.
std::span<const std::string_view> url_allow_patterns();

inline constexpr std::string_view kOpenUrlOperation = "opener:open_url";

struct PageCall {
  std::string_view operation;
  std::string_view window_label;
  bool from_app_origin = false;         // the page was served from the embedded assets
  std::optional<std::string_view> url;  // for kOpenUrlOperation
};

// The one access check for page-side shell operations.
[[nodiscard]] bool is_call_granted(const PageCall& call);

// Whole-text glob match where '*' stands for any run of characters ('/' included).
[[nodiscard]] bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace brisko::manifest
