#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bw/secret_field.hpp"
#include "core/result.hpp"
#include "core/secret_string.hpp"
#include "vault/vault_state.hpp"

namespace brisko {

// A copy of one field of the record cached under `item_id` (looked up exactly as given, no
// trimming or case change), or none when the item or the field is absent. Takes the vault lock.
std::optional<SecretString> cached_item_field(VaultState& vault, const std::string& item_id,
                                              SecretField field);

// The reply of a copy command: the text as a JSON string, or null. Built straight into secret
// storage so the copied field never sits in an unwiped buffer.
SecretString field_reply_json(const std::optional<SecretString>& field);

// The time of the last stored refresh, none since start-up or the last clear. No session check.
Result<std::optional<std::uint64_t>> vault_get_last_sync(VaultState& vault);
nlohmann::ordered_json last_sync_json(std::optional<std::uint64_t> last_sync_unix);

}  // namespace brisko
