/*
 * Turns a list of requested item ids into the current TOTP codes and writes them as JSON into a
 * SecretString. vault_totp_codes checks for a session first and only then trims and deduplicates
 * the ids. It then reads the clock once and, holding the vault mutex, takes each item's cached
 * secret, parses its parameters and generates a code. A failure at any of these steps drops that
 * item without an error.
 */
#include "commands/vault_totp_codes.hpp"

#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_set>

#include "commands/session_guard.hpp"
#include "core/text.hpp"
#include "totp/totp_code.hpp"
#include "totp/totp_params.hpp"
#include "vault/cached_totp_secret.hpp"

namespace brisko {
namespace {

// Trimmed, non-empty and each once, in the order of first appearance. The views point into
// `item_ids`.
std::vector<std::string_view> kept_ids(const std::vector<std::string>& item_ids) {
  std::vector<std::string_view> kept;
  std::unordered_set<std::string_view> seen;
  for (const std::string& id : item_ids) {
    // Invalid UTF-8 is kept untrimmed, since trim_unicode reads code points on the assumption that
    // the text is valid.
    const std::string_view trimmed = is_valid_utf8(id) ? trim_unicode(id) : std::string_view(id);
    // insert's second member is false for a repeat, so only the first occurrence is kept. The set
    // holds views into item_ids, not copies.
    if (trimmed.empty() || !seen.insert(trimmed).second) continue;
    kept.push_back(trimmed);
  }
  return kept;
}

}  // namespace

SecretString totp_codes_json(const std::vector<TotpCode>& codes) {
  SecretString out;
  out.push_back('[');
  for (const TotpCode& entry : codes) {
    // A size above 1 means an object already follows the '[', so a comma goes before the next one.
    if (out.size() > 1) out.push_back(',');
    out.append("{\"itemId\":");
    // error_handler_t::replace makes dump write U+FFFD for invalid UTF-8 in an id instead of
    // throwing.
    out.append(nlohmann::json(entry.item_id)
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // Codes are digits or letters of the Steam alphabet: nothing to escape.
    out.append(",\"code\":\"");
    out.append(entry.code.view());
    out.append("\",\"periodSec\":");
    out.append(std::to_string(entry.period_sec));
    out.append(",\"expiresInSec\":");
    out.append(std::to_string(entry.expires_in_sec));
    out.push_back('}');
  }
  out.push_back(']');
  return out;
}

Result<std::vector<TotpCode>> vault_totp_codes(SessionState& session, VaultState& vault,
                                               const platform::Clock& clock,
                                               const std::vector<std::string>& item_ids) {
  // Only whether a session is held matters; the token itself is wiped again at once.
  if (!current_session_token(session, vault, clock).has_value()) {
    return Failure{make_error(error_kind::kUnauthenticated, "Vault is locked or session expired")};
  }
  const std::vector<std::string_view> ids = kept_ids(item_ids);
  std::vector<TotpCode> codes;
  // An empty request still passes through the session check above but reads neither the clock nor
  // the lock.
  if (ids.empty()) return codes;

  const std::uint64_t now = platform::unix_seconds_now(clock);
  std::lock_guard lock(vault.mutex);
  for (const std::string_view id : ids) {
    // An owned copy, looked up with and then moved into the entry below.
    std::string item_id(id);
    const auto secret = cached_totp_secret(vault, item_id);
    if (!secret) continue;
    auto params = parse_totp_params(secret->view());
    if (!params) continue;
    auto code = generate_totp_code(*params, now);
    if (!code) continue;
    const std::uint64_t period = params->period;
    // For period 30 and now 95, 95 % 30 = 5, so 25 seconds remain. At an exact multiple of the
    // period the full period is reported, not 0.
    codes.push_back(
        TotpCode{std::move(item_id), std::move(code).value(), period, period - now % period});
  }
  return codes;
}

}  // namespace brisko
