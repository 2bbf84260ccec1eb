/*
 * Finds a session key in the text that `bw` printed. The text is trimmed; the value assigned to
 * BW_SESSION is tried first, and then each white-space-separated word in order, and the first that
 * passes is_session_key_candidate is kept. extract_session_token applies this to standard output,
 * and to standard error only when standard output holds no key.
 */
#include "bw/session_key.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace brisko {
namespace {

constexpr std::size_t kMinKeyLength = 20;
constexpr std::string_view kSessionMarker = "BW_SESSION";

bool is_base64_char(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

// An empty view from assigned_candidate fails the length test, so it yields none here.
std::optional<SecretString> key_if_candidate(std::string_view text) {
  if (!is_session_key_candidate(text)) return std::nullopt;
  return SecretString(text);
}

// The candidate that an assignment to BW_SESSION names, or an empty view when it names none.
std::string_view assigned_candidate(std::string_view text) {
  const auto marker = text.find(kSessionMarker);
  if (marker == std::string_view::npos) return {};
  // The '=' is looked for from the first marker onward, so `export BW_SESSION=key` yields the text
  // after that '='.
  const auto equals = text.find('=', marker);
  if (equals == std::string_view::npos) return {};
  std::string_view value = trim_unicode(text.substr(equals + 1));
  if (!value.empty() && value.front() == '"') {
    // Every leading quote is dropped; when the value is all quotes, find_first_not_of gives npos
    // and the min clamps it to the size, leaving an empty view.
    value.remove_prefix(std::min(value.find_first_not_of('"'), value.size()));
    const auto closing = value.find('"');
    // An unclosed quote names nothing rather than the rest of the line.
    if (closing == std::string_view::npos) return {};
    return value.substr(0, closing);
  }
  // Unquoted, only the first word counts: in `BW_SESSION=abc; x`, "abc;" fails the test and the
  // caller falls back to scanning every word.
  const auto words = split_unicode_words(value);
  return words.empty() ? std::string_view{} : words.front();
}

}  // namespace

bool is_session_key_candidate(std::string_view text) noexcept {
  return text.size() >= kMinKeyLength && std::all_of(text.begin(), text.end(), is_base64_char);
}

std::optional<SecretString> parse_session_token(std::string_view text) {
  const std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty()) return std::nullopt;
  // An assigned key wins over any candidate word that comes before it in the text.
  if (auto key = key_if_candidate(assigned_candidate(trimmed))) return key;
  for (const std::string_view word : split_unicode_words(trimmed)) {
    if (auto key = key_if_candidate(word)) return key;
  }
  return std::nullopt;
}

std::optional<SecretString> extract_session_token(const BwOutput& output) {
  if (auto key = parse_session_token(decode_utf8_lossy_secret(output.stdout_bytes.view()).view())) {
    return key;
  }
  return parse_session_token(decode_utf8_lossy_secret(output.stderr_bytes.view()).view());
}

}  // namespace brisko
