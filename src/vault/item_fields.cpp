/*
 * Copies one cached item field under the vault lock and wraps it as a JSON string or null in
 * secret storage. Also reads the last refresh time under the lock and renders it as JSON.
 */
#include "vault/item_fields.hpp"

#include <mutex>
#include <string_view>

#include "core/json_text.hpp"
#include "vault/record_index.hpp"

namespace brisko {
std::optional<SecretString> cached_item_field(VaultState& vault, const std::string& item_id,
                                              SecretField field) {
  // Held through the copy, because the item points into vault.items, which a store swaps under
  // this lock.
  const std::lock_guard lock(vault.mutex);
  const VaultItem* const item = find_view_item(vault, item_id);
  if (item == nullptr) return std::nullopt;
  const std::optional<std::string_view> text = item->secret(field);
  if (!text) return std::nullopt;
  return SecretString(*text);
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
