#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"
#include "core/secret_string.hpp"
#include "platform/clock.hpp"
#include "session/session_state.hpp"
#include "vault/item_fields.hpp"
#include "vault/vault_state.hpp"

namespace brisko {

// The copy commands: one field of the record cached under `item_id`. Each reads the session first
// (which applies its expiry). The password and the card number insist on a session and on the
// field; the other eight answer none for both.
using FieldReply = Result<std::optional<SecretString>>;
FieldReply vault_copy_field(SessionState& session, VaultState& vault, const platform::Clock& clock,
                            const std::string& item_id, SecretField field);

template <SecretField Field>
FieldReply vault_copy(SessionState& session, VaultState& vault, const platform::Clock& clock,
                      const std::string& item_id) {
  return vault_copy_field(session, vault, clock, item_id, Field);
}

using FieldCopy = FieldReply (*)(SessionState&, VaultState&, const platform::Clock&,
                                 const std::string&);
inline constexpr FieldCopy vault_copy_password = &vault_copy<SecretField::password>;
inline constexpr FieldCopy vault_copy_card_number = &vault_copy<SecretField::card_number>;
inline constexpr FieldCopy vault_copy_username = &vault_copy<SecretField::username>;
inline constexpr FieldCopy vault_copy_url = &vault_copy<SecretField::first_url>;
inline constexpr FieldCopy vault_copy_totp = &vault_copy<SecretField::totp>;
inline constexpr FieldCopy vault_copy_card_cvv = &vault_copy<SecretField::card_cvv>;
inline constexpr FieldCopy vault_copy_card_holder = &vault_copy<SecretField::card_holder>;
inline constexpr FieldCopy vault_copy_card_brand = &vault_copy<SecretField::card_brand>;
inline constexpr FieldCopy vault_copy_card_exp_month = &vault_copy<SecretField::card_exp_month>;
inline constexpr FieldCopy vault_copy_card_exp_year = &vault_copy<SecretField::card_exp_year>;

}  // namespace brisko
