#pragma once

// One page command on its way through the dispatcher: obtains the command's parameters the way
// the shell's argument reader does (the calling window, state containers by type, page arguments
// by key) and sends the one reply or rejection back through the resolver.
//
// Parameters are obtained in the order a command asks for them; the first one that cannot be
// obtained rejects the call with the shell's text, and every later request gives nothing, so a
// body never runs on a half-obtained call:
//
//   auto* vault = call.state<VaultState>();
//   auto query = call.arg<std::string>("query");
//   if (call.rejected()) return;

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/application/app.hpp"
#include "app/hotkey/hotkey_workflow.hpp"
#include "core/command_error.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "core/secret_string.hpp"
#include "platform/shell.hpp"

namespace brisko::app {

// Zeroes every block before it goes back to the allocator. The page arguments are parsed into
// JSON built on it: they may carry a master password or an API secret.
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>& /*other*/) noexcept {}  // NOLINT(implicit)
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    secure_zero(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  friend bool operator==(const WipingAllocator&, const WipingAllocator&) noexcept { return true; }
};

using WipedString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
using ArgsJson = nlohmann::basic_json<std::map, std::vector, WipedString, bool, std::int64_t,
                                      std::uint64_t, double, WipingAllocator>;

// Reads the page arguments' JSON text without leaving a copy of any string outside the result's
// wiped blocks; a discarded value when the text is not exactly one valid JSON value.
ArgsJson read_args_json(std::string_view text);

// The shell's texts for parameters it cannot obtain.
std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_arg_text(std::string_view command, std::string_view key,
                             std::string_view reason);
std::string missing_state_text(std::string_view command, std::string_view state_key);
std::string missing_window_text(std::string_view command);

class CommandCall : public std::enable_shared_from_this<CommandCall> {
 public:
  CommandCall(App& app, platform::CommandInvocation invocation);
  CommandCall(const CommandCall&) = delete;
  CommandCall& operator=(const CommandCall&) = delete;

  [[nodiscard]] App& app() const { return app_; }
  [[nodiscard]] const std::string& command() const { return invocation_.command; }
  [[nodiscard]] bool rejected() const { return failed_; }

  // --- parameters ---

  // The calling window: present while the window that sent the command exists.
  bool window();

  template <typename T>
  T* state() {
    if (failed_) {
      return nullptr;
    }
    T* found = app_.states().find<T>();
    if (found == nullptr) {
      fail(missing_state_text(command(), state_key<T>));
    }
    return found;
  }

  // A required page argument: std::string, SecretString, std::uint64_t, std::vector<std::string>
  // or HotkeyWorkflowAction.
  template <typename T>
  std::optional<T> arg(std::string_view key);
  // An optional page argument: absent or null gives an engaged none.
  template <typename T>
  std::optional<std::optional<T>> optional_arg(std::string_view key);

  // --- answers ---

  void reply_null();
  void reply_json(const nlohmann::ordered_json& value);
  void reply_secret(SecretString reply_json);
  // A shell command's rejection: the text as a JSON string.
  void reject_text(std::string_view text);
  // A vault-bridge command's rejection: the CommandError object.
  void reject_error(const CommandError& error);

  // null or the text rejection.
  void answer(const Status<std::string>& status);
  // null or the object rejection.
  void answer(const Status<CommandError>& status);
  // The record's JSON (its own to_json) or the rejection.
  template <typename T, typename E>
  void answer_record(const Result<T, E>& result) {
    if (!result.ok()) {
      reject_as(result.error());
      return;
    }
    reply_json(to_json(result.value()));
  }

 private:
  void fail(std::string text);
  void reject_as(const std::string& text) { reject_text(text); }
  void reject_as(const CommandError& error) { reject_error(error); }
  bool take_answer();
  // The argument by key: null when absent (after rejecting for a required one).
  const ArgsJson* lookup(std::string_view key, bool required);

  template <typename T>
  std::optional<T> decode(std::string_view key, const ArgsJson& value);

  App& app_;
  platform::CommandInvocation invocation_;
  bool failed_ = false;
  bool answered_ = false;
  std::optional<ArgsJson> args_;
};

}  // namespace brisko::app
