#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bw/bw_item.hpp"
#include "bw/secret_field.hpp"

namespace brisko {

// One item of a listing as its reader hands it on: the texts of a BwItem as views, valid only
// during the call that receives them, so that reading a listing needs no block per item. The
// secret views are into wiped storage: copy them only into a SecretString.
struct ListedItem {
  std::string_view id;
  std::string_view name;
  std::string_view item_type;
  std::span<const std::string> uris;
  std::array<std::optional<std::string_view>, kSecretFieldCount> secrets;
};

// Where a reader puts the items it reads, one at a time, in listing order.
class ListedItemSink {
 public:
  virtual void add(const ListedItem& item) = 0;

 protected:
  ListedItemSink() = default;
  ListedItemSink(const ListedItemSink&) = default;
  ListedItemSink& operator=(const ListedItemSink&) = default;
  ~ListedItemSink() = default;
};

inline ListedItem listed_item_of(const BwItem& item) noexcept {
  ListedItem listed{item.id, item.name, item.item_type, item.uris, {}};
  for (std::size_t field = 0; field < kSecretFieldCount; ++field) {
    if (item.secrets[field]) listed.secrets[field] = item.secrets[field]->view();
  }
  return listed;
}

}  // namespace brisko
