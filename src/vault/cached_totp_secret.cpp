#include "vault/cached_totp_secret.hpp"

namespace brisko {

std::optional<SecretString> cached_totp_secret(
    const std::unordered_map<std::string, ItemSecrets>& secrets, const std::string& item_id) {
  const auto found = secrets.find(item_id);
  if (found == secrets.end() || !found->second.totp) return std::nullopt;
  return *found->second.totp;
}

}  // namespace brisko
