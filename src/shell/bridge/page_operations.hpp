#pragma once

// The shell's page-side operations, in one list: which window may call each one and what runs
// when it is called. The program's own commands (the dispatcher's) are open to every window and
// never pass through here; the shell's operations are closed unless the list names the calling
// window, and pages from any origin other than the embedded assets get none. An operation may be
// granted and still be offered by no shell: it then fails as "not offered by this shell".

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/secret_string.hpp"

namespace brisko::shell::bridge {

class PageBridge;

// One bit per window label.
enum WindowMask : std::uint8_t {
  kGrantMain = 1U << 0U,
  kGrantSettings = 1U << 1U,
  kGrantTerms = 1U << 2U,
  kGrantAll = kGrantMain | kGrantSettings | kGrantTerms,
};

// One call of a granted operation, as its handler sees it. The handler answers it exactly once.
struct OperationCall {
  PageBridge& bridge;
  const std::string& label;
  const std::string& operation;
  const nlohmann::json& args;  // an object
  const std::optional<SecretString>& secret;
  std::function<void(bool ok, std::string_view json)> reply;

  void resolve(std::string_view json) const { reply(true, json); }
  void refuse(const std::string& text) const;
  [[nodiscard]] std::optional<std::string> text_arg(const char* key) const;
};

using OperationHandler = void (*)(const OperationCall& call);
inline constexpr OperationHandler kNotOffered = nullptr;

struct PageOperation {
  std::string_view operation;  // "group:name", e.g. "window:set_size"
  std::uint8_t windows;        // WindowMask bits
  OperationHandler handler;    // kNotOffered: granted, but no shell carries it out
};

// Every operation that some window may call.
std::span<const PageOperation> page_operations();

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

// Checks the grant and runs the operation; every outcome answers the call.
void run_page_operation(const OperationCall& call, bool from_app_origin);

}  // namespace brisko::shell::bridge
