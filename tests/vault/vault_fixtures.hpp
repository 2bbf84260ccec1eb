#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bw/bw_item.hpp"
#include "core/secret_string.hpp"
#include "vault/record_index.hpp"
#include "vault/vault_cache.hpp"
#include "vault/vault_state.hpp"

namespace brisko::testing {

inline std::optional<SecretString> secret(std::string_view text) { return SecretString(text); }

inline std::string text_of(const std::optional<SecretString>& field) {
  return field ? std::string(field->view()) : std::string("<none>");
}

inline std::string text_of(const std::optional<std::string_view>& field) {
  return field ? std::string(*field) : std::string("<none>");
}

// A field of the record the view finds under `id`, "<none>" when the field is missing and
// "<no item>" when the item is; the caller holds the vault lock where it matters.
std::string cached_text(const VaultState& vault, std::string_view id, SecretField field);

// A login as the listing delivers it.
inline BwItem login(std::string id, std::string name, std::vector<std::string> uris,
                    std::optional<std::string_view> username,
                    std::optional<std::string_view> password) {
  BwItem item;
  item.id = std::move(id);
  item.name = std::move(name);
  item.item_type = "login";
  item.uris = std::move(uris);
  if (username) item[SecretField::username] = SecretString(*username);
  if (password) item[SecretField::password] = SecretString(*password);
  return item;
}

inline CacheKey account_key(std::string_view email) {
  return make_cache_key(email, "https://vault.example");
}

// The full item id of a listed id stored under `account_key(email)`.
inline std::string item_id(std::string_view email, std::string_view listed_id) {
  const CacheKey key = account_key(email);
  return key.provider + "::" + key.account + "::" + key.server + "::" + std::string(listed_id);
}

inline std::vector<BwItem> listing(std::vector<BwItem> items) { return items; }

// The view invariant; the caller holds the vault lock. Empty when it holds, else what is wrong.
// The search index either fits the view or is empty, to be rebuilt by the next search.
std::string view_invariant_violation(const VaultState& vault);

}  // namespace brisko::testing
