/*
 * Reads the JSON object a page posts into a PageMessage, and turns the bridge's settle and event
 * scripts back into JSON messages for the page. Parsing moves one pointer through the text: each
 * helper skips whitespace first and reports false on any mismatch, and decode_posted_message turns
 * any false into no message.
 */
#include "shell/bridge/posted_messages.hpp"

#include <charconv>
#include <string>

#include "core/json_scalar_scanner.hpp"
#include "core/json_string_scanner.hpp"

namespace brisko::shell::bridge {

namespace {

// The largest whole number a JavaScript number holds exactly.
constexpr std::uint64_t kLargestCallId = (std::uint64_t{1} << 53U) - 1;

void skip_space(const char*& p, const char* end) {
  while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
}

bool take(const char*& p, const char* end, char c) {
  skip_space(p, end);
  if (p == end || *p != c) return false;
  ++p;
  return true;
}

template <typename Out>
bool take_string(const char*& p, const char* end, Out& out) {
  skip_space(p, end);
  return p != end && *p == '"' && scan_json_string(p, end, JsonStringSink(out));
}

// The lexeme must parse completely as an unsigned number, so a minus sign or an exponent leaves
// characters unread and is refused, as are 0 and anything above kLargestCallId.
bool take_call_id(const char*& p, const char* end, std::uint64_t& id) {
  skip_space(p, end);
  const JsonNumberScan number = scan_json_number(p, end);
  if (!number || !number.integral) return false;
  const char* first = number.lexeme.data();
  const char* last = first + number.lexeme.size();
  const auto parsed = std::from_chars(first, last, id);
  return parsed.ec == std::errc() && parsed.ptr == last && id >= 1 && id <= kLargestCallId;
}

}  // namespace

std::optional<PageMessage> decode_posted_message(std::string_view json) {
  const char* p = json.data();
  const char* end = p + json.size();
  PageMessage message;
  bool seen_id = false;
  bool seen_cmd = false;
  bool seen_args = false;
  if (!take(p, end, '{')) return std::nullopt;
  skip_space(p, end);
  bool first = true;
  // Text that ends before a closing brace fails inside the loop, because take and take_string both
  // return false at the end.
  while (!(p != end && *p == '}')) {
    if (!first && !take(p, end, ',')) return std::nullopt;
    first = false;
    std::string key;
    if (!take_string(p, end, key) || !take(p, end, ':')) return std::nullopt;
    bool taken = false;
    // A repeated or unknown key matches no branch, leaves taken false and rejects the whole
    // message.
    if (key == "id" && !seen_id) {
      taken = seen_id = take_call_id(p, end, message.id);
    } else if (key == "cmd" && !seen_cmd) {
      taken = seen_cmd = take_string(p, end, message.cmd);
    } else if (key == "args" && !seen_args) {
      message.args.clear();
      taken = seen_args = take_string(p, end, message.args);
    } else if (key == "secret" && !message.secret) {
      taken = take_string(p, end, message.secret.emplace());
    }
    if (!taken) return std::nullopt;
    skip_space(p, end);
  }
  // Steps past the closing brace that stopped the loop.
  ++p;
  skip_space(p, end);
  // Trailing text or a missing id rejects the message; cmd and args may be absent.
  if (p != end || !seen_id) return std::nullopt;
  return message;
}

std::optional<SecretString> posted_message_for_script(const SecretString& script) {
  static constexpr std::string_view kScriptEnd = ");";
  const std::string_view text = script.view();
  std::string_view member;
  std::string_view start;
  if (text.starts_with(kSettleScriptStart)) {
    member = "{\"settle\":[";
    start = kSettleScriptStart;
  } else if (text.starts_with(kEventScriptStart)) {
    member = "{\"event\":[";
    start = kEventScriptStart;
  } else {
    return std::nullopt;
  }
  // The size check keeps the length subtraction below from going negative.
  if (!text.ends_with(kScriptEnd) || text.size() < start.size() + kScriptEnd.size()) {
    return std::nullopt;
  }
  // For example, "window.__BRISKO__.__settle(7,true,null);" yields "7,true,null" and the message
  // {"settle":[7,true,null]}.
  const std::string_view arguments =
      text.substr(start.size(), text.size() - start.size() - kScriptEnd.size());
  SecretString message;
  // The extra 2 is for the closing "]}".
  message.reserve(member.size() + arguments.size() + 2);
  message.append(member);
  message.append(arguments);
  message.append(std::string_view("]}"));
  return message;
}

}  // namespace brisko::shell::bridge
