#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/secret_string.hpp"

namespace brisko {

// The derived texts of one searchable item, spelled out: what a VaultItem packs.
struct VaultItemFields {
  std::string name;
  std::string item_type;
  std::vector<std::string> urls;
  std::string search_name;
  std::string search_urls;
  std::string search_username;
  std::optional<std::string> username;
  std::optional<std::string> card_brand;
  std::optional<std::string> card_last4;
  std::optional<std::string> card_exp_month;
  std::optional<std::string> card_exp_year;

  friend bool operator==(const VaultItemFields&, const VaultItemFields&) = default;
};

// The same texts as views into storage that outlives the packing of one item.
struct VaultItemTexts {
  std::string_view name;
  std::string_view item_type;
  const std::string_view* urls = nullptr;
  std::size_t url_count = 0;
  std::string_view search_name;
  std::string_view search_urls;
  std::string_view search_username;
  std::optional<std::string_view> username;
  std::optional<std::string_view> card_brand;
  std::optional<std::string_view> card_last4;
  std::optional<std::string_view> card_exp_month;
  std::optional<std::string_view> card_exp_year;
};

// One searchable item: no password, TOTP text, card number, security code or holder name.
// The cache keeps every item twice (entry and view) and a vault may hold tens of thousands, so
// apart from the id (which also keys the secret records) its texts share one packed block.
struct VaultItem {
  std::string id;  // provider::account::server::listed id

  VaultItem() = default;
  VaultItem(std::string item_id, const VaultItemFields& fields);
  VaultItem(std::string item_id, const VaultItemTexts& texts);

  [[nodiscard]] std::string_view name() const noexcept;
  [[nodiscard]] std::string_view item_type() const noexcept;
  [[nodiscard]] std::string_view search_name() const noexcept;
  [[nodiscard]] std::string_view search_urls() const noexcept;
  [[nodiscard]] std::string_view search_username() const noexcept;
  [[nodiscard]] std::optional<std::string_view> username() const noexcept;
  [[nodiscard]] std::size_t url_count() const noexcept;
  [[nodiscard]] std::string_view url(std::size_t index) const noexcept;
  // Copies of every text but the id.
  [[nodiscard]] VaultItemFields fields() const;

 private:
  [[nodiscard]] std::string_view text(std::size_t slot) const noexcept;
  [[nodiscard]] bool has(std::size_t slot) const noexcept;
  void pack(const VaultItemTexts& texts);
  // A presence mask, the URL count and the end of each text, then the texts back to back.
  std::string packed_;
};

// One item's secret record; every field trimmed, none when missing or empty. Wiped on release
// (SecretString zeroes its whole block).
struct ItemSecrets {
  std::optional<SecretString> username;
  std::optional<SecretString> password;
  std::optional<SecretString> totp;
  std::optional<SecretString> first_url;
  std::optional<SecretString> card_brand;
  std::optional<SecretString> card_number;
  std::optional<SecretString> card_exp_month;
  std::optional<SecretString> card_exp_year;
  std::optional<SecretString> card_cvv;
  std::optional<SecretString> card_holder;
};

struct CacheKey {
  std::string provider;
  std::string account;
  std::string server;

  friend auto operator<=>(const CacheKey&, const CacheKey&) = default;
};

struct CacheEntry {
  std::vector<VaultItem> items;
  // Filled by build_cache_entry; a store moves the records into the view's map.
  std::unordered_map<std::string, ItemSecrets> secrets;
};

// The view's items in view order: the entries' own items, not copies of them, so that a store
// neither copies every item once more nor holds a second copy of the whole vault. Valid while the
// entries it was built from are unchanged; every store and clear rebuilds it with them.
class ViewItems {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = VaultItem;
    using difference_type = std::ptrdiff_t;
    using pointer = const VaultItem*;
    using reference = const VaultItem&;

    const_iterator() = default;
    explicit const_iterator(const VaultItem* const* at) noexcept : at_(at) {}
    reference operator*() const noexcept { return **at_; }
    pointer operator->() const noexcept { return *at_; }
    const_iterator& operator++() noexcept {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) noexcept { return const_iterator(at_++); }
    friend bool operator==(const_iterator, const_iterator) = default;

   private:
    const VaultItem* const* at_ = nullptr;
  };

  [[nodiscard]] std::size_t size() const noexcept { return items_.size(); }
  [[nodiscard]] bool empty() const noexcept { return items_.empty(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return items_.capacity(); }
  const VaultItem& operator[](std::size_t index) const noexcept { return *items_[index]; }
  [[nodiscard]] const_iterator begin() const noexcept { return const_iterator(items_.data()); }
  [[nodiscard]] const_iterator end() const noexcept {
    return const_iterator(items_.data() + items_.size());
  }

  void reserve(std::size_t count) { items_.reserve(count); }
  void append(const std::vector<VaultItem>& items) {
    for (const VaultItem& item : items) items_.push_back(&item);
  }
  void clear() noexcept { items_.clear(); }
  friend void swap(ViewItems& a, ViewItems& b) noexcept { a.items_.swap(b.items_); }

 private:
  std::vector<const VaultItem*> items_;
};

// The search texts of the view, derived from `items` whenever the view is rebuilt: per item the
// search name, search URLs and search username, each followed by '\n' (a byte normalised text never
// holds, so no match runs from one text into the next). One contiguous block lets a search scan
// the whole view with a single substring pass instead of three short searches per item.
struct SearchIndex {
  std::string text;
  // Start of each text in `text`: three per item in view order, then `text.size()`.
  std::vector<std::size_t> starts;
  // Per item in view order: its place when the view is sorted by display name, then id, then view
  // position (names and ids compared as unsigned bytes). Hits of equal score are ordered by it, so
  // a search compares two numbers instead of two names.
  std::vector<std::uint32_t> name_rank;
};

// The vault cache: one entry per account refreshed since the last clear, and the searchable view
// (the union of all entries). One lock guards all of it. A stored entry keeps its items; its
// secret records move to `secrets`, their only place, so no record is held twice.
struct VaultState {
  std::mutex mutex;
  std::optional<std::uint64_t> last_sync_unix;
  ViewItems items;
  std::map<CacheKey, CacheEntry> cache;
  std::unordered_map<std::string, ItemSecrets> secrets;
  SearchIndex search_index;
  // Moves on at every clear. A refresh reads it before the session token and stores its listing
  // only while it is unchanged, so a listing that outlives its session never comes back.
  std::uint64_t generation = 0;
};

}  // namespace brisko
