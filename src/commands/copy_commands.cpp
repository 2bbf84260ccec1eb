#include "commands/copy_commands.hpp"

#include <string_view>

#include "commands/session_guard.hpp"
#include "vault/vault_errors.hpp"

namespace brisko {
namespace {

// The two fields the overlay copies on Enter report a missing session or field as an error; the
// others answer null for both.
FieldReply copy_field(SessionState& session, VaultState& vault, const platform::Clock& clock,
                      const std::string& item_id, ItemField field,
                      std::optional<std::string_view> missing_message) {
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

}  // namespace

FieldReply vault_copy_password(SessionState& session, VaultState& vault,
                               const platform::Clock& clock, const std::string& item_id) {
  return copy_field(session, vault, clock, item_id, ItemField::password,
                    "Selected item has no password in cache");
}

FieldReply vault_copy_card_number(SessionState& session, VaultState& vault,
                                  const platform::Clock& clock, const std::string& item_id) {
  return copy_field(session, vault, clock, item_id, ItemField::card_number,
                    "Selected item has no card number in cache");
}

FieldReply vault_copy_username(SessionState& session, VaultState& vault,
                               const platform::Clock& clock, const std::string& item_id) {
  return copy_field(session, vault, clock, item_id, ItemField::username, std::nullopt);
}

FieldReply vault_copy_url(SessionState& session, VaultState& vault, const platform::Clock& clock,
                          const std::string& item_id) {
  return copy_field(session, vault, clock, item_id, ItemField::first_url, std::nullopt);
}

FieldReply vault_copy_totp(SessionState& session, VaultState& vault, const platform::Clock& clock,
                           const std::string& item_id) {
  return copy_field(session, vault, clock, item_id, ItemField::totp, std::nullopt);
}

FieldReply vault_copy_card_cvv(SessionState& session, VaultState& vault,
                               const platform::Clock& clock, const std::string& item_id) {
  return copy_field(session, vault, clock, item_id, ItemField::card_cvv, std::nullopt);
}

FieldReply vault_copy_card_holder(SessionState& session, VaultState& vault,
                                  const platform::Clock& clock, const std::string& item_id) {
  return copy_field(session, vault, clock, item_id, ItemField::card_holder, std::nullopt);
}

FieldReply vault_copy_card_brand(SessionState& session, VaultState& vault,
                                 const platform::Clock& clock, const std::string& item_id) {
  return copy_field(session, vault, clock, item_id, ItemField::card_brand, std::nullopt);
}

FieldReply vault_copy_card_exp_month(SessionState& session, VaultState& vault,
                                     const platform::Clock& clock, const std::string& item_id) {
  return copy_field(session, vault, clock, item_id, ItemField::card_exp_month, std::nullopt);
}

FieldReply vault_copy_card_exp_year(SessionState& session, VaultState& vault,
                                    const platform::Clock& clock, const std::string& item_id) {
  return copy_field(session, vault, clock, item_id, ItemField::card_exp_year, std::nullopt);
}

}  // namespace brisko
