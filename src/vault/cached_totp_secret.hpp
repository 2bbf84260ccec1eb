#pragma once

#include <optional>
#include <string_view>

#include "core/secret_string.hpp"
#include "vault/vault_state.hpp"

namespace brisko {

// A copy of the TOTP text stored for `item_id` (looked up exactly as given), or none when the item
// or its text is absent. The caller holds the vault lock.
std::optional<SecretString> cached_totp_secret(const VaultState& vault, std::string_view item_id);

}  // namespace brisko
