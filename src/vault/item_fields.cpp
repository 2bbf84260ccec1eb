#include "vault/item_fields.hpp"

#include <mutex>
#include <string_view>

#include "core/json_text.hpp"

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

}  // namespace

std::optional<SecretString> cached_item_field(VaultState& vault, const std::string& item_id,
                                              ItemField field) {
  const std::lock_guard lock(vault.mutex);
  const auto found = vault.secrets.find(item_id);
  if (found == vault.secrets.end()) return std::nullopt;
  return field_of(found->second, field);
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
