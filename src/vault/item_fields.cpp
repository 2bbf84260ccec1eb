#include "vault/item_fields.hpp"

#include <mutex>
#include <string_view>

#include "core/json_text.hpp"
#include "session/session_token.hpp"
#include "vault/vault_errors.hpp"

namespace brisko {
namespace {

const std::optional<SecretString>& field_of(const ItemSecrets& record, ItemField field) noexcept {
  switch (field) {
    case ItemField::username:
      return record.username;
    case ItemField::password:
      return record.password;
    case ItemField::totp:
      return record.totp;
    case ItemField::first_url:
      return record.first_url;
    case ItemField::card_brand:
      return record.card_brand;
    case ItemField::card_number:
      return record.card_number;
    case ItemField::card_exp_month:
      return record.card_exp_month;
    case ItemField::card_exp_year:
      return record.card_exp_year;
    case ItemField::card_cvv:
      return record.card_cvv;
    case ItemField::card_holder:
      return record.card_holder;
  }
  return record.username;  // not reached: every field is listed above
}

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

std::optional<SecretString> cached_item_field(VaultState& vault, const std::string& item_id,
                                              ItemField field) {
  const std::lock_guard lock(vault.mutex);
  const auto found = vault.secrets.find(item_id);
  if (found == vault.secrets.end()) return std::nullopt;
  return field_of(found->second, field);
}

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

SecretString field_reply_json(const std::optional<SecretString>& field) {
  SecretString json;
  if (!field) {
    json.assign("null");
    return json;
  }
  json.reserve(field->size() + 2);
  append_json_string(json, field->view());
  return json;
}

Result<std::optional<std::uint64_t>> vault_get_last_sync(VaultState& vault) {
  const std::lock_guard lock(vault.mutex);
  return vault.last_sync_unix;
}

nlohmann::ordered_json last_sync_json(std::optional<std::uint64_t> last_sync_unix) {
  return last_sync_unix ? nlohmann::ordered_json(*last_sync_unix) : nlohmann::ordered_json(nullptr);
}

}  // namespace brisko
