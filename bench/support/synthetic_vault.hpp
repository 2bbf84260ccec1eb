#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bw/bw_item.hpp"
#include "vault/vault_state.hpp"

namespace brisko::bench {

// One vault item as a user might keep it, in plain texts; what `bw list items` would describe.
struct SyntheticItem {
  std::string id;  // an RFC 4122-shaped GUID
  std::string name;
  int type = 1;  // 1 login, 2 secure note, 3 card, 4 identity (the CLI's numbers)
  std::vector<std::string> uris;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> totp;
  std::optional<std::string> notes;
  std::vector<std::string> password_history;  // earlier passwords, newest first
  std::optional<std::string> card_brand;
  std::optional<std::string> card_number;
  std::optional<std::string> card_exp_month;
  std::optional<std::string> card_exp_year;
  std::optional<std::string> card_cvv;
  std::optional<std::string> card_holder;
};

// A vault of `count` items with realistic service names, URLs and user names: the same output
// for the same arguments on every machine.
std::vector<SyntheticItem> make_synthetic_vault(std::size_t count, std::uint64_t seed = 1);

// The items as the listing hands them to the cache (untrimmed texts, secrets as SecretString).
std::vector<BwItem> to_bw_items(const std::vector<SyntheticItem>& items);

// The JSON text `bw list items` prints for these items (members as the 2026 CLI writes them,
// absent members left out); about 1 KB per item.
std::string to_bw_list_json(const std::vector<SyntheticItem>& items);

}  // namespace brisko::bench
