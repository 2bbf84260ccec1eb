#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brisko {

// The secret fields the cache keeps of an item, in record order. The listing reader, the listed
// item, the cache's record and the copy commands all index by it.
enum class SecretField : std::uint8_t {
  username,
  password,
  totp,
  first_url,
  card_brand,
  card_number,
  card_exp_month,
  card_exp_year,
  card_cvv,
  card_holder,
};
inline constexpr std::size_t kSecretFieldCount = 10;

constexpr std::size_t field_index(SecretField field) noexcept {
  return static_cast<std::size_t>(field);
}

// The object of a listed item that holds a field.
enum class ListedObject : std::uint8_t { login, card, none };

// Where `bw list items` prints a field: a member of `object` named `key`, or else of the same
// object named `fallback_key`. The first URL has no member of its own: it is the first of the
// login's URIs.
struct SecretFieldSource {
  SecretField field;
  ListedObject object;
  std::string_view key;
  std::string_view fallback_key;
};

inline constexpr std::array<SecretFieldSource, kSecretFieldCount> kSecretFieldSources = {{
    {SecretField::username, ListedObject::login, "username", {}},
    {SecretField::password, ListedObject::login, "password", {}},
    {SecretField::totp, ListedObject::login, "totp", {}},
    {SecretField::first_url, ListedObject::none, {}, {}},
    {SecretField::card_brand, ListedObject::card, "brand", {}},
    {SecretField::card_number, ListedObject::card, "number", {}},
    {SecretField::card_exp_month, ListedObject::card, "expMonth", "exp_month"},
    {SecretField::card_exp_year, ListedObject::card, "expYear", "exp_year"},
    {SecretField::card_cvv, ListedObject::card, "code", "cvv"},
    {SecretField::card_holder, ListedObject::card, "cardholderName", "cardholder"},
}};

constexpr bool sources_in_field_order() noexcept {
  for (std::size_t i = 0; i < kSecretFieldCount; ++i) {
    if (field_index(kSecretFieldSources[i].field) != i) return false;
  }
  return true;
}
static_assert(sources_in_field_order(), "kSecretFieldSources is indexed by SecretField");

}  // namespace brisko
