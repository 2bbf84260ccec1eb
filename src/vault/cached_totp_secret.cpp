/*
 * Looks an item up by its exact id through the record index and copies its stored TOTP text into a
 * new SecretString, or gives none.
 */
#include "vault/cached_totp_secret.hpp"

#include "vault/record_index.hpp"

namespace brisko {

std::optional<SecretString> cached_totp_secret(const VaultState& vault, std::string_view item_id) {
  const VaultItem* const item = find_view_item(vault, item_id);
  if (item == nullptr) return std::nullopt;
  const std::optional<std::string_view> totp = item->secret(SecretField::totp);
  if (!totp) return std::nullopt;
  return SecretString(*totp);
}

}  // namespace brisko
