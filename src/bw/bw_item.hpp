#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "bw/secret_field.hpp"
#include "core/secret_string.hpp"

namespace brisko {

// One item as `bw list items` delivers it; every text untrimmed. Secret fields are SecretString,
// indexed by SecretField (the first URL is not a member: it comes from `uris`).
struct BwItem {
  std::string id;
  std::string name;
  std::string item_type;  // "login", "secure_note", "card", "identity" or "unknown"
  std::vector<std::string> uris;
  std::array<std::optional<SecretString>, kSecretFieldCount> secrets;

  std::optional<SecretString>& operator[](SecretField field) noexcept {
    return secrets[field_index(field)];
  }
  const std::optional<SecretString>& operator[](SecretField field) const noexcept {
    return secrets[field_index(field)];
  }
};

}  // namespace brisko
