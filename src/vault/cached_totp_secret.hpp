#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "core/secret_string.hpp"
#include "vault/vault_state.hpp"

namespace brisko {

// A copy of the TOTP text stored for `item_id` (looked up exactly as given), or none when the item
// or its text is absent. The caller holds the vault lock.
std::optional<SecretString> cached_totp_secret(
    const std::unordered_map<std::string, ItemSecrets>& secrets, const std::string& item_id);

}  // namespace brisko
