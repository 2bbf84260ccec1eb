/*
 * listed_record_of turns a BwItem into this record. It copies the id, name, type and uris as they
 * are, and passes each secret field through plain_text to get an optional ordinary string. gtest
 * can then compare records with the defaulted == and print a mismatch with operator<<. Every field
 * takes part in the comparison, the secrets included.
 */
#pragma once
// The fields the listing reader keeps of one item, as plain texts that compare and print: the
// listing tests and the listing fuzz target check the reader's items against this record.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bw/bw_item.hpp"

namespace brisko::testing {

struct ListedItemRecord {
  using Text = std::optional<std::string>;

  std::string id{};
  // These defaults apply only to records built directly in a test; listed_record_of always
  // overwrites them with the item's own values.
  std::string name = "Untitled";
  std::string item_type = "unknown";
  std::vector<std::string> uris{};
  Text username{}, password{}, totp{};
  Text card_brand{}, card_number{}, card_exp_month{}, card_exp_year{}, card_cvv{}, card_holder{};

  friend bool operator==(const ListedItemRecord&, const ListedItemRecord&) = default;
  // An absent text prints as none and a present one in quotes, so a missing field and an empty one
  // ("") look different in a failure message. Each uri is followed by a comma, the last one
  // included, e.g. uris=["a","b",].
  friend std::ostream& operator<<(std::ostream& os, const ListedItemRecord& f) {
    const auto t = [](const Text& v) { return v ? "\"" + *v + "\"" : std::string("none"); };
    os << "{id=" << f.id << " name=" << f.name << " type=" << f.item_type << " uris=[";
    for (const auto& u : f.uris) os << '"' << u << "\",";
    return os << "] user=" << t(f.username) << " pass=" << t(f.password) << " totp=" << t(f.totp)
              << " brand=" << t(f.card_brand) << " number=" << t(f.card_number)
              << " month=" << t(f.card_exp_month) << " year=" << t(f.card_exp_year)
              << " cvv=" << t(f.card_cvv) << " holder=" << t(f.card_holder) << "}";
  }
};

inline ListedItemRecord::Text plain_text(const std::optional<SecretString>& s) {
  // The secret's bytes are copied into an ordinary string. An absent field stays absent rather
  // than becoming an empty string.
  return s ? ListedItemRecord::Text(std::string(s->view())) : std::nullopt;
}

inline ListedItemRecord listed_record_of(const BwItem& item) {
  // These positional initializers must follow the field declaration order, so any added or
  // reordered field needs the same change here.
  return ListedItemRecord{item.id,
                          item.name,
                          item.item_type,
                          item.uris,
                          plain_text(item[SecretField::username]),
                          plain_text(item[SecretField::password]),
                          plain_text(item[SecretField::totp]),
                          plain_text(item[SecretField::card_brand]),
                          plain_text(item[SecretField::card_number]),
                          plain_text(item[SecretField::card_exp_month]),
                          plain_text(item[SecretField::card_exp_year]),
                          plain_text(item[SecretField::card_cvv]),
                          plain_text(item[SecretField::card_holder])};
}

}  // namespace brisko::testing
