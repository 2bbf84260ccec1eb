#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "vault/vault_state.hpp"

namespace brisko {
namespace {

// The texts in packed order; the URLs follow the last one.
enum Slot : std::size_t {
  kName,
  kItemType,
  kSearchName,
  kSearchUrls,
  kSearchUsername,
  kUsername,
  kCardBrand,
  kCardLast4,
  kCardExpMonth,
  kCardExpYear,
  kFirstUrl,
};
constexpr std::size_t kMaskWord = 0;
constexpr std::size_t kUrlCountWord = 1;
constexpr std::size_t kFirstEndWord = 2;
constexpr std::size_t kWordBytes = sizeof(std::uint32_t);

std::uint32_t read_word(const std::string& packed, std::size_t word) noexcept {
  std::uint32_t value = 0;
  std::memcpy(&value, packed.data() + word * kWordBytes, kWordBytes);
  return value;
}

void write_word(std::string& packed, std::size_t word, std::size_t value) {
  if (value > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("vault item too large");
  const auto narrow = static_cast<std::uint32_t>(value);
  std::memcpy(packed.data() + word * kWordBytes, &narrow, kWordBytes);
}

}  // namespace

VaultItem::VaultItem(std::string item_id, const VaultItemFields& fields) : id(std::move(item_id)) {
  const std::vector<std::string_view> urls(fields.urls.begin(), fields.urls.end());
  const auto view = [](const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
  };
  pack(VaultItemTexts{fields.name, fields.item_type, urls.data(), urls.size(), fields.search_name,
                      fields.search_urls, fields.search_username, view(fields.username),
                      view(fields.card_brand), view(fields.card_last4), view(fields.card_exp_month),
                      view(fields.card_exp_year)});
}

VaultItem::VaultItem(std::string item_id, const VaultItemTexts& texts) : id(std::move(item_id)) {
  pack(texts);
}

void VaultItem::pack(const VaultItemTexts& texts) {
  const std::string_view fixed[kFirstUrl] = {texts.name,
                                             texts.item_type,
                                             texts.search_name,
                                             texts.search_urls,
                                             texts.search_username,
                                             texts.username.value_or(std::string_view{}),
                                             texts.card_brand.value_or(std::string_view{}),
                                             texts.card_last4.value_or(std::string_view{}),
                                             texts.card_exp_month.value_or(std::string_view{}),
                                             texts.card_exp_year.value_or(std::string_view{})};
  const std::optional<std::string_view>* const optionals[] = {
      &texts.username, &texts.card_brand, &texts.card_last4, &texts.card_exp_month,
      &texts.card_exp_year};
  std::size_t mask = 0;
  for (std::size_t i = 0; i < std::size(optionals); ++i) {
    if (*optionals[i]) mask |= std::size_t{1} << (kUsername + i);
  }

  const std::size_t slots = kFirstUrl + texts.url_count;
  const std::size_t header = (kFirstEndWord + slots) * kWordBytes;
  std::size_t bytes = header;
  for (const std::string_view text : fixed) bytes += text.size();
  for (std::size_t i = 0; i < texts.url_count; ++i) bytes += texts.urls[i].size();
  // Sized once and written in place: one allocation, no growth.
  packed_.resize(bytes);
  write_word(packed_, kMaskWord, mask);
  write_word(packed_, kUrlCountWord, texts.url_count);
  std::size_t end = 0;
  for (std::size_t slot = 0; slot < slots; ++slot) {
    const std::string_view text = slot < kFirstUrl ? fixed[slot] : texts.urls[slot - kFirstUrl];
    if (!text.empty()) std::memcpy(packed_.data() + header + end, text.data(), text.size());
    end += text.size();
    write_word(packed_, kFirstEndWord + slot, end);
  }
}

std::string_view VaultItem::text(std::size_t slot) const noexcept {
  if (packed_.empty()) return {};
  const std::size_t header =
      (kFirstEndWord + kFirstUrl + read_word(packed_, kUrlCountWord)) * kWordBytes;
  const std::size_t begin = slot == 0 ? 0 : read_word(packed_, kFirstEndWord + slot - 1);
  const std::size_t end = read_word(packed_, kFirstEndWord + slot);
  return std::string_view(packed_).substr(header + begin, end - begin);
}

bool VaultItem::has(std::size_t slot) const noexcept {
  return !packed_.empty() && ((read_word(packed_, kMaskWord) >> slot) & 1U) != 0;
}

std::string_view VaultItem::name() const noexcept { return text(kName); }
std::string_view VaultItem::item_type() const noexcept { return text(kItemType); }
std::string_view VaultItem::search_name() const noexcept { return text(kSearchName); }
std::string_view VaultItem::search_urls() const noexcept { return text(kSearchUrls); }
std::string_view VaultItem::search_username() const noexcept { return text(kSearchUsername); }

std::optional<std::string_view> VaultItem::username() const noexcept {
  if (!has(kUsername)) return std::nullopt;
  return text(kUsername);
}

std::size_t VaultItem::url_count() const noexcept {
  return packed_.empty() ? 0 : read_word(packed_, kUrlCountWord);
}

std::string_view VaultItem::url(std::size_t index) const noexcept {
  return text(kFirstUrl + index);
}

VaultItemFields VaultItem::fields() const {
  const auto optional = [this](std::size_t slot) -> std::optional<std::string> {
    if (!has(slot)) return std::nullopt;
    return std::string(text(slot));
  };
  VaultItemFields fields{
      std::string(name()),        std::string(item_type()),   {},
      std::string(search_name()), std::string(search_urls()), std::string(search_username()),
      optional(kUsername),        optional(kCardBrand),       optional(kCardLast4),
      optional(kCardExpMonth),    optional(kCardExpYear)};
  fields.urls.reserve(url_count());
  for (std::size_t i = 0; i < url_count(); ++i) fields.urls.emplace_back(url(i));
  return fields;
}

}  // namespace brisko
