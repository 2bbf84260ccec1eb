#include "commands/copy_commands.hpp"

#include <string_view>

#include "commands/session_guard.hpp"
#include "vault/vault_errors.hpp"

namespace brisko {
namespace {

// The two fields the overlay copies on Enter report a missing session or field as an error; the
// others answer null for both.
std::optional<std::string_view> missing_field_message(SecretField field) {
  switch (field) {
    case SecretField::password:
      return "Selected item has no password in cache";
    case SecretField::card_number:
      return "Selected item has no card number in cache";
    default:
      return std::nullopt;
  }
}

}  // namespace

FieldReply vault_copy_field(SessionState& session, VaultState& vault, const platform::Clock& clock,
                            const std::string& item_id, SecretField field) {
  const std::optional<std::string_view> missing_message = missing_field_message(field);
  // The session is read before the vault lock is taken; only its presence matters here.
  if (!current_session_token(session, vault, clock)) {
    if (missing_message) return Failure{vault_locked_error()};
    return std::optional<SecretString>{};
  }
  std::optional<SecretString> text = cached_item_field(vault, item_id, field);
  if (!text && missing_message) {
    return Failure{make_error(error_kind::kMissingField, std::string(*missing_message))};
  }
  return text;
}

}  // namespace brisko
