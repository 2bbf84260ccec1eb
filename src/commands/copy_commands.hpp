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

// The copy commands. Each reads the session first (which applies its expiry). The password and
// the card number insist on a session and on the field; the other eight answer none for both.
using FieldReply = Result<std::optional<SecretString>>;
FieldReply vault_copy_password(SessionState& session, VaultState& vault,
                               const platform::Clock& clock, const std::string& item_id);
FieldReply vault_copy_card_number(SessionState& session, VaultState& vault,
                                  const platform::Clock& clock, const std::string& item_id);
FieldReply vault_copy_username(SessionState& session, VaultState& vault,
                               const platform::Clock& clock, const std::string& item_id);
FieldReply vault_copy_url(SessionState& session, VaultState& vault, const platform::Clock& clock,
                          const std::string& item_id);
FieldReply vault_copy_totp(SessionState& session, VaultState& vault, const platform::Clock& clock,
                           const std::string& item_id);
FieldReply vault_copy_card_cvv(SessionState& session, VaultState& vault,
                               const platform::Clock& clock, const std::string& item_id);
FieldReply vault_copy_card_holder(SessionState& session, VaultState& vault,
                                  const platform::Clock& clock, const std::string& item_id);
FieldReply vault_copy_card_brand(SessionState& session, VaultState& vault,
                                 const platform::Clock& clock, const std::string& item_id);
FieldReply vault_copy_card_exp_month(SessionState& session, VaultState& vault,
                                     const platform::Clock& clock, const std::string& item_id);
FieldReply vault_copy_card_exp_year(SessionState& session, VaultState& vault,
                                    const platform::Clock& clock, const std::string& item_id);

}  // namespace brisko
