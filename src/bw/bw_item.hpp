#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/secret_string.hpp"

namespace brisko {

// One item as `bw list items` delivers it; every text untrimmed. Secret fields are SecretString.
struct BwItem {
  std::string id;
  std::string name;
  std::string item_type;  // "login", "secure_note", "card", "identity" or "unknown"
  std::vector<std::string> uris;
  std::optional<SecretString> username;
  std::optional<SecretString> password;
  std::optional<SecretString> totp;
  std::optional<SecretString> card_brand;
  std::optional<SecretString> card_number;
  std::optional<SecretString> card_exp_month;
  std::optional<SecretString> card_exp_year;
  std::optional<SecretString> card_cvv;
  std::optional<SecretString> card_holder;
};

}  // namespace brisko
