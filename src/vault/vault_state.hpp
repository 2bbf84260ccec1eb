#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bw/secret_field.hpp"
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

// The same texts as views into storage that outlives the packing of one item. The id is
// `id_prefix` followed by `id`.
struct VaultItemTexts {
  std::string_view id_prefix;
  std::string_view id;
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

// One item's secret fields, indexed by SecretField; trimmed, empty when missing.
using SecretFieldTexts = std::array<std::string_view, kSecretFieldCount>;

// One cached item: its searchable texts (no password, TOTP text, card number, security code or
// holder name) packed in one block, and its secret record packed in one block of wiped storage.
// A vault may hold tens of thousands of items, so an item is two pointers into its entry's
// storage (CacheEntry), which owns and releases the blocks.
class VaultItem {
 public:
  VaultItem() = default;
  // `record` is carved from the entry's wiped storage, which the item may wipe early.
  VaultItem(const char* packed, char* record) noexcept : packed_(packed), record_(record) {}

  // provider::account::server::listed id
  [[nodiscard]] std::string_view id() const noexcept;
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
  // A secret field of the record, none when the item has none. The view is into wiped storage:
  // copy it only into a SecretString.
  [[nodiscard]] std::optional<std::string_view> secret(SecretField field) const noexcept;
  // Zeroes the record's bytes and leaves the item without one: for a record another item of the
  // same id has superseded, which would otherwise stay in memory as long as its entry.
  void wipe_record() noexcept;

  // The bytes `pack` writes for `texts`, and the packing itself into that many bytes at `out`.
  static std::size_t packed_size(const VaultItemTexts& texts);
  static void pack(const VaultItemTexts& texts, char* out) noexcept;
  // The same for a secret record; a record with every field empty takes no bytes at all.
  static std::size_t record_size(const SecretFieldTexts& fields);
  static void pack_record(const SecretFieldTexts& fields, char* out) noexcept;

 private:
  const char* packed_ = nullptr;
  char* record_ = nullptr;
};

// The blocks of one entry: items' texts and secret records, carved from large blocks so that an
// entry costs a few dozen allocations instead of several per item, and is released as few.
// The secret blocks are SecretString, so every byte of them is zeroed before release.
class EntryStorage {
 public:
  EntryStorage() = default;
  // A moved-from storage owns no block and so has no room left to carve either.
  EntryStorage(EntryStorage&& other) noexcept;
  EntryStorage& operator=(EntryStorage&& other) noexcept;
  EntryStorage(const EntryStorage&) = delete;
  EntryStorage& operator=(const EntryStorage&) = delete;
  ~EntryStorage() = default;

  char* text_bytes(std::size_t size);
  char* secret_bytes(std::size_t size);

 private:
  struct Chunk {
    char* at = nullptr;
    std::size_t left = 0;
  };
  // The size of the next chunk of a kind that has `blocks` blocks already.
  static std::size_t next_chunk_bytes(std::size_t blocks) noexcept;
  static char* carve(Chunk& chunk, std::size_t size) noexcept;
  std::vector<std::unique_ptr<char[]>> texts_;
  std::vector<SecretString> secrets_;
  Chunk text_chunk_;
  Chunk secret_chunk_;
};

struct CacheKey {
  std::string provider;
  std::string account;
  std::string server;

  friend auto operator<=>(const CacheKey&, const CacheKey&) = default;
};

struct CacheEntry {
  std::vector<VaultItem> items;
  EntryStorage storage;
  // Which store made it, counted from 1: where two accounts list an item under the same id, the
  // record of the later store is the one the view finds.
  std::uint64_t stored_order = 0;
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
  std::vector<std::uint32_t> starts;
  // Per item in view order: its place when the view is sorted by display name, then id, then view
  // position (names and ids compared as unsigned bytes). Hits of equal score are ordered by it, so
  // a search compares two numbers instead of two names.
  std::vector<std::uint32_t> name_rank;
};

// Finds the view's items by id: open addressing over view positions (0 is a free slot, else the
// position plus one), at most half full. Where ids repeat it holds the one of the latest store,
// and within an entry the later listed one.
struct RecordIndex {
  std::vector<std::uint32_t> slots;
};

// The vault cache: one entry per account refreshed since the last clear, and the searchable view
// (the union of all entries). One lock guards all of it. The entries hold every item and secret
// record once; the view and the index refer to them.
struct VaultState {
  std::mutex mutex;
  std::optional<std::uint64_t> last_sync_unix;
  ViewItems items;
  std::map<CacheKey, CacheEntry> cache;
  RecordIndex records;
  SearchIndex search_index;
  std::uint64_t stores = 0;
  // Moves on at every clear. A refresh reads it before the session token and stores its listing
  // only while it is unchanged, so a listing that outlives its session never comes back.
  std::uint64_t generation = 0;
};

}  // namespace brisko
