/*
 * Carries one page command's parameter requests and its single answer. Arguments are parsed lazily
 * from the invocation's JSON text into wiped storage on the first key requested, then converted
 * per type by the decode specialisations. Any failure goes through fail, which marks the call
 * rejected and sends the rejection, so later requests give nothing. Every answer passes
 * take_answer, so at most one reply or rejection reaches the resolver.
 */
#include "app/dispatch/command_call.hpp"

#include <utility>

#include "core/text.hpp"

namespace brisko::app {
namespace {

// How the argument reader names a JSON value in its reasons. A string's content is left out:
// a misplaced string may be a secret.
std::string describe(const ArgsJson& value) {
  // A floating-point value is formatted through an ordinary nlohmann::json so its text matches the
  // library's number output, e.g. 2.0 gives floating point `2.0`. Objects, and any type not
  // listed, are named map.
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float: {
      nlohmann::json number = value.get<double>();
      return "floating point `" + number.dump() + "`";
    }
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

// E.g. an integer 7 where a string is wanted gives "invalid type: integer `7`, expected a string".
std::string invalid_type(const ArgsJson& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

}  // namespace

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_arg_text(std::string_view command, std::string_view key,
                             std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

std::string missing_state_text(std::string_view command, std::string_view state_key) {
  return "state not registered for field `" + std::string(state_key) + "` on command `" +
         std::string(command) + "`";
}

std::string missing_window_text(std::string_view command) {
  return "no calling window for command `" + std::string(command) + "`";
}

CommandCall::CommandCall(App& app, platform::CommandInvocation invocation)
    : app_(app), invocation_(std::move(invocation)) {}

// failed_ is set first, so later parameter requests give nothing even when the answer was already
// sent or there is no resolver.
void CommandCall::fail(std::string text) {
  failed_ = true;
  reject_text(text);
}

// With no resolver nothing is sent and answered_ stays false. Otherwise only the first caller gets
// true, so a second reply or rejection is dropped.
bool CommandCall::take_answer() {
  if (answered_ || !invocation_.resolver) {
    return false;
  }
  answered_ = true;
  return true;
}

bool CommandCall::window() {
  if (failed_) {
    return false;
  }
  // An empty label and a window closed since the command was sent both reject with the
  // missing-window text.
  if (invocation_.window_label.empty() || !app_.shell().window_exists(invocation_.window_label)) {
    fail(missing_window_text(command()));
    return false;
  }
  return true;
}

const ArgsJson* CommandCall::lookup(std::string_view key, bool required) {
  if (failed_) {
    return nullptr;
  }
  if (!args_) {
    // Parsed once, on the first key asked for, and cached: later lookups reuse the value, a
    // discarded one included.
    args_ = read_args_json(invocation_.args_json.view());
  }
  // A malformed or non-object text rejects naming the key being looked up. E.g. "[1]" asked for
  // query gives invalid args `query` with reason "the arguments are not a JSON object".
  if (args_->is_discarded() || !args_->is_object()) {
    fail(invalid_arg_text(command(), key, "the arguments are not a JSON object"));
    return nullptr;
  }
  const auto it = args_->find(key);
  if (it == args_->end()) {
    // An absent optional key returns null without rejecting; optional_arg tells this apart from a
    // failure by reading failed_.
    if (required) {
      fail(missing_key_text(command(), key));
    }
    return nullptr;
  }
  return &*it;
}

template <>
std::optional<std::string> CommandCall::decode<std::string>(std::string_view key,
                                                            const ArgsJson& value) {
  if (!value.is_string()) {
    fail(invalid_arg_text(command(), key, invalid_type(value, "a string")));
    return std::nullopt;
  }
  const auto& text = value.get_ref<const WipedString&>();
  return std::string(text.data(), text.size());
}

template <>
std::optional<SecretString> CommandCall::decode<SecretString>(std::string_view key,
                                                              const ArgsJson& value) {
  if (!value.is_string()) {
    fail(invalid_arg_text(command(), key, invalid_type(value, "a string")));
    return std::nullopt;
  }
  const auto& text = value.get_ref<const WipedString&>();
  return SecretString(std::string_view(text.data(), text.size()));
}

template <>
std::optional<std::uint64_t> CommandCall::decode<std::uint64_t>(std::string_view key,
                                                                const ArgsJson& value) {
  // Only integers written without fraction or exponent fit: the JSON reader keeps those apart.
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>();
  }
  if (value.is_number_integer()) {
    // Non-negative signed integers convert; -3 rejects with "invalid value: integer `-3`, expected
    // u64".
    const auto number = value.get<std::int64_t>();
    if (number >= 0) {
      return static_cast<std::uint64_t>(number);
    }
    fail(invalid_arg_text(command(), key, "invalid value: " + describe(value) + ", expected u64"));
    return std::nullopt;
  }
  fail(invalid_arg_text(command(), key, invalid_type(value, "u64")));
  return std::nullopt;
}

template <>
std::optional<std::vector<std::string>> CommandCall::decode<std::vector<std::string>>(
    std::string_view key, const ArgsJson& value) {
  if (!value.is_array()) {
    fail(invalid_arg_text(command(), key, invalid_type(value, "a sequence")));
    return std::nullopt;
  }
  std::vector<std::string> texts;
  texts.reserve(value.size());
  // Stops at the first non-string element and names that element's type, e.g. ["a", 7] rejects
  // with integer `7`.
  for (const auto& element : value) {
    if (!element.is_string()) {
      fail(invalid_arg_text(command(), key, invalid_type(element, "a string")));
      return std::nullopt;
    }
    const auto& text = element.get_ref<const WipedString&>();
    texts.emplace_back(text.data(), text.size());
  }
  return texts;
}

template <>
std::optional<HotkeyWorkflowAction> CommandCall::decode<HotkeyWorkflowAction>(
    std::string_view key, const ArgsJson& value) {
  // An action holds session ids and key names, nothing secret: the plain JSON type is fine here.
  const auto text = value.dump();
  // The argument is written out and read back as plain nlohmann::json because
  // decode_hotkey_workflow_action takes that type. Its error text becomes the rejection reason.
  auto decoded = decode_hotkey_workflow_action(nlohmann::json::parse(text.begin(), text.end()));
  if (!decoded) {
    fail(invalid_arg_text(command(), key, decoded.error()));
    return std::nullopt;
  }
  return std::move(decoded).value();
}

template <typename T>
std::optional<T> CommandCall::arg(std::string_view key) {
  const ArgsJson* value = lookup(key, /*required=*/true);
  if (value == nullptr) {
    return std::nullopt;
  }
  return decode<T>(key, *value);
}

template <typename T>
std::optional<std::optional<T>> CommandCall::optional_arg(std::string_view key) {
  const ArgsJson* value = lookup(key, /*required=*/false);
  // Checked here rather than from the pointer: lookup returns null both for an absent key and for
  // a failure, and only a failure must give the outer none.
  if (failed_) {
    return std::nullopt;
  }
  if (value == nullptr || value->is_null()) {
    return std::optional<T>{};
  }
  auto decoded = decode<T>(key, *value);
  if (!decoded) {
    return std::nullopt;
  }
  return std::optional<T>(std::move(*decoded));
}

// The templates are defined in this file, so only these types can be asked for from elsewhere. A
// new argument type needs a decode specialisation and a line here.
template std::optional<std::string> CommandCall::arg<std::string>(std::string_view);
template std::optional<SecretString> CommandCall::arg<SecretString>(std::string_view);
template std::optional<std::uint64_t> CommandCall::arg<std::uint64_t>(std::string_view);
template std::optional<std::vector<std::string>> CommandCall::arg<std::vector<std::string>>(
    std::string_view);
template std::optional<HotkeyWorkflowAction> CommandCall::arg<HotkeyWorkflowAction>(
    std::string_view);
template std::optional<std::optional<std::string>> CommandCall::optional_arg<std::string>(
    std::string_view);
template std::optional<std::optional<std::uint64_t>> CommandCall::optional_arg<std::uint64_t>(
    std::string_view);

void CommandCall::reply_null() { reply_secret(SecretString(std::string_view("null"))); }

void CommandCall::reply_json(const nlohmann::ordered_json& value) {
  std::string text;
  try {
    // dump throws when a string is not valid UTF-8, the library's default handling. That becomes a
    // text rejection instead of a reply.
    text = value.dump();
  } catch (const nlohmann::json::exception& error) {
    reject_text(error.what());  // a text that is not valid UTF-8 cannot be encoded
    return;
  }
  reply_secret(SecretString(text));
  // The plain copy is wiped once the SecretString has been built from it.
  wipe_string(text);
}

void CommandCall::reply_secret(SecretString reply_json) {
  if (take_answer()) {
    invocation_.resolver->resolve(std::move(reply_json));
  }
}

void CommandCall::reject_text(std::string_view text) {
  if (!take_answer()) {
    return;
  }
  // Error texts come from the platform and from `bw`; an invalid byte must not break the JSON.
  invocation_.resolver->reject(
      json_string_literal(is_valid_utf8(text) ? std::string(text) : decode_utf8_lossy(text)));
}

void CommandCall::reject_error(const CommandError& error) {
  if (!take_answer()) {
    return;
  }
  // Written straight into wiped text: a message can quote what `bw` printed. An invalid byte is
  // replaced, as for a text rejection, so that the JSON stays valid.
  SecretString json;
  const auto append_text = [&json](std::string_view text) {
    if (is_valid_utf8(text)) {
      append_json_string(json, text);
    } else {
      append_json_string(json, decode_utf8_lossy_secret(text).view());
    }
  };
  // 24 covers the fixed text: 8 characters for {"kind":, 11 for ,"message":, 1 for the closing
  // brace and 4 quotes. Escapes may still grow it.
  json.reserve(error.kind.size() + error.message.size() + 24);
  json.append(std::string_view(R"({"kind":)"));
  append_text(error.kind);
  json.append(std::string_view(R"(,"message":)"));
  append_text(error.message);
  json.push_back('}');
  invocation_.resolver->reject(std::move(json));
}

void CommandCall::answer(const Status<std::string>& status) {
  if (status.ok()) {
    reply_null();
  } else {
    reject_text(status.error());
  }
}

void CommandCall::answer(const Status<CommandError>& status) {
  if (status.ok()) {
    reply_null();
  } else {
    reject_error(status.error());
  }
}

}  // namespace brisko::app
