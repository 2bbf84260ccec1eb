#include <bit>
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
  kId,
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

// A packed block starts with a word: the number of URLs in its low 30 bits, the width of the ends
// that follow in its top two. An end is one byte wide while the item's texts fit in 255 bytes,
// two while they fit in 64 KiB, four past that: most items take the narrowest two. Then the end
// of each text, then the texts back to back. A record is laid out the same way behind one byte
// that holds the width, with one end per secret field.
constexpr unsigned kWidthShift = 30;
constexpr std::uint32_t kCountMask = (std::uint32_t{1} << kWidthShift) - 1;
constexpr std::size_t kCountBytes = sizeof(std::uint32_t);
constexpr std::size_t kMarkBytes = 1;

std::uint32_t read_u32(const char* at) noexcept {
  std::uint32_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void write_u32(char* at, std::uint32_t value) noexcept { std::memcpy(at, &value, sizeof value); }

// The width of the ends of texts of `bytes` in all, in bytes: 1, 2 or 4.
std::size_t end_width(std::size_t bytes) noexcept {
  if (bytes <= 0xFF) return 1;
  return bytes <= 0xFFFF ? 2 : 4;
}

// 1, 2 and 4 as 0, 1 and 2, and back.
std::uint32_t width_code(std::size_t width) noexcept {
  return width == 1 ? 0U : width == 2 ? 1U : 2U;
}
std::size_t width_of_code(std::uint32_t code) noexcept { return std::size_t{1} << code; }

std::size_t read_end(const char* ends, std::size_t width, std::size_t slot) noexcept {
  if (width == 1) return static_cast<unsigned char>(ends[slot]);
  if (width == 4) return read_u32(ends + slot * 4);
  std::uint16_t value = 0;
  std::memcpy(&value, ends + slot * 2, sizeof value);
  return value;
}

void write_end(char* ends, std::size_t width, std::size_t slot, std::size_t end) noexcept {
  if (width == 1) {
    ends[slot] = static_cast<char>(static_cast<unsigned char>(end));
  } else if (width == 4) {
    write_u32(ends + slot * 4, static_cast<std::uint32_t>(end));
  } else {
    const auto narrow = static_cast<std::uint16_t>(end);
    std::memcpy(ends + slot * 2, &narrow, sizeof narrow);
  }
}

// The text of `slot` among `slots` ends starting at `ends`, the texts following them.
std::string_view slot_text(const char* ends, std::size_t width, std::size_t slots,
                           std::size_t slot) noexcept {
  const char* const texts = ends + slots * width;
  const std::size_t begin = slot == 0 ? 0 : read_end(ends, width, slot - 1);
  return {texts + begin, read_end(ends, width, slot) - begin};
}

// Writes the ends of `texts` and the texts themselves at `ends`.
template <typename Text>
void write_slots(char* ends, std::size_t width, std::size_t slots, Text&& text_of) noexcept {
  char* const texts = ends + slots * width;
  std::size_t end = 0;
  for (std::size_t slot = 0; slot < slots; ++slot) {
    const auto [first, second] = text_of(slot);
    if (!first.empty()) std::memcpy(texts + end, first.data(), first.size());
    end += first.size();
    if (!second.empty()) std::memcpy(texts + end, second.data(), second.size());
    end += second.size();
    write_end(ends, width, slot, end);
  }
}

struct TwoParts {
  std::string_view first;
  std::string_view second;
};

TwoParts fixed_text(const VaultItemTexts& texts, std::size_t slot) noexcept {
  switch (slot) {
    case kId:
      return {texts.id_prefix, texts.id};
    case kName:
      return {texts.name, {}};
    case kItemType:
      return {texts.item_type, {}};
    case kSearchName:
      return {texts.search_name, {}};
    case kSearchUrls:
      return {texts.search_urls, {}};
    case kSearchUsername:
      return {texts.search_username, {}};
    case kUsername:
      return {texts.username.value_or(std::string_view{}), {}};
    case kCardBrand:
      return {texts.card_brand.value_or(std::string_view{}), {}};
    case kCardLast4:
      return {texts.card_last4.value_or(std::string_view{}), {}};
    case kCardExpMonth:
      return {texts.card_exp_month.value_or(std::string_view{}), {}};
    case kCardExpYear:
      return {texts.card_exp_year.value_or(std::string_view{}), {}};
    default:
      return {texts.urls[slot - kFirstUrl], {}};
  }
}

std::size_t text_total(const VaultItemTexts& texts) noexcept {
  std::size_t bytes = 0;
  for (std::size_t slot = 0; slot < kFirstUrl + texts.url_count; ++slot) {
    const TwoParts parts = fixed_text(texts, slot);
    bytes += parts.first.size() + parts.second.size();
  }
  return bytes;
}

std::size_t field_total(const SecretFieldTexts& fields) noexcept {
  std::size_t bytes = 0;
  for (const std::string_view field : fields) bytes += field.size();
  return bytes;
}

}  // namespace

std::size_t VaultItem::packed_size(const VaultItemTexts& texts) {
  if (texts.url_count > kCountMask) throw std::length_error("vault item too large");
  const std::size_t bytes = text_total(texts);
  if (bytes > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("vault item too large");
  return kCountBytes + (kFirstUrl + texts.url_count) * end_width(bytes) + bytes;
}

void VaultItem::pack(const VaultItemTexts& texts, char* out) noexcept {
  const std::size_t width = end_width(text_total(texts));
  write_u32(out, static_cast<std::uint32_t>(texts.url_count) | (width_code(width) << kWidthShift));
  write_slots(out + kCountBytes, width, kFirstUrl + texts.url_count,
              [&texts](std::size_t slot) { return fixed_text(texts, slot); });
}

std::size_t VaultItem::record_size(const SecretFieldTexts& fields) {
  const std::size_t bytes = field_total(fields);
  if (bytes == 0) return 0;
  if (bytes > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("vault item too large");
  return kMarkBytes + kSecretFieldCount * end_width(bytes) + bytes;
}

void VaultItem::pack_record(const SecretFieldTexts& fields, char* out) noexcept {
  const std::size_t width = end_width(field_total(fields));
  out[0] = static_cast<char>(width);
  write_slots(out + kMarkBytes, width, kSecretFieldCount, [&fields](std::size_t slot) {
    return TwoParts{fields[slot], {}};
  });
}

namespace {

// An item's end read without a branch on its width, which varies from item to item: the four
// bytes that finish with the end's last byte, shifted down to it. The count word before the ends
// keeps that read inside the block. The search index's name order reads names this way.
std::size_t read_item_end(const char* ends, std::size_t width, std::size_t slot) noexcept {
  static_assert(std::endian::native == std::endian::little);
  return read_u32(ends + (slot + 1) * width - 4) >> (32 - 8 * width);
}

std::string_view item_text(const char* packed, std::size_t slot) noexcept {
  if (packed == nullptr) return {};
  const std::uint32_t count = read_u32(packed);
  const std::size_t width = width_of_code(count >> kWidthShift);
  const char* const ends = packed + kCountBytes;
  const char* const texts = ends + (kFirstUrl + (count & kCountMask)) * width;
  const std::size_t begin = slot == 0 ? 0 : read_item_end(ends, width, slot - 1);
  return {texts + begin, read_item_end(ends, width, slot) - begin};
}

std::optional<std::string_view> present(std::string_view text) noexcept {
  return text.empty() ? std::nullopt : std::optional<std::string_view>(text);
}

}  // namespace

std::string_view VaultItem::id() const noexcept { return item_text(packed_, kId); }
std::string_view VaultItem::name() const noexcept { return item_text(packed_, kName); }
std::string_view VaultItem::item_type() const noexcept { return item_text(packed_, kItemType); }
std::string_view VaultItem::search_name() const noexcept { return item_text(packed_, kSearchName); }
std::string_view VaultItem::search_urls() const noexcept { return item_text(packed_, kSearchUrls); }
std::string_view VaultItem::search_username() const noexcept {
  return item_text(packed_, kSearchUsername);
}

std::optional<std::string_view> VaultItem::username() const noexcept {
  return present(item_text(packed_, kUsername));
}

std::size_t VaultItem::url_count() const noexcept {
  return packed_ == nullptr ? 0 : (read_u32(packed_) & kCountMask);
}

std::string_view VaultItem::url(std::size_t index) const noexcept {
  return item_text(packed_, kFirstUrl + index);
}

std::optional<std::string_view> VaultItem::secret(SecretField field) const noexcept {
  if (record_ == nullptr) return std::nullopt;
  return present(slot_text(record_ + kMarkBytes, static_cast<unsigned char>(record_[0]),
                           kSecretFieldCount, field_index(field)));
}

void VaultItem::wipe_record() noexcept {
  if (record_ == nullptr) return;
  const auto width = static_cast<unsigned char>(record_[0]);
  const char* const ends = record_ + kMarkBytes;
  const std::size_t bytes =
      kMarkBytes + kSecretFieldCount * width + read_end(ends, width, kSecretFieldCount - 1);
  secure_zero(record_, bytes);
  record_ = nullptr;
}

VaultItemFields VaultItem::fields() const {
  const auto optional = [this](std::size_t slot) -> std::optional<std::string> {
    const std::string_view text = item_text(packed_, slot);
    if (text.empty()) return std::nullopt;
    return std::string(text);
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

namespace {

// Chunks grow from the first size to the largest, doubling: what the last chunk of an entry leaves
// unused is at most the largest chunk per kind, which on a vault of a thousand items is still a
// few percent of it, and a vault of a few items does not take a large chunk at all.
constexpr std::size_t kFirstChunkBytes = 2 * 1024;
constexpr std::size_t kLargestChunkBytes = 8 * 1024;
// A block larger than this gets a block of its own, so a chunk never wastes more than a quarter.
constexpr std::size_t kOwnBlockBytes = kLargestChunkBytes / 4;

}  // namespace

EntryStorage::EntryStorage(EntryStorage&& other) noexcept
    : texts_(std::move(other.texts_)),
      secrets_(std::move(other.secrets_)),
      text_chunk_(std::exchange(other.text_chunk_, Chunk{})),
      secret_chunk_(std::exchange(other.secret_chunk_, Chunk{})) {
  other.texts_.clear();
  other.secrets_.clear();
}

EntryStorage& EntryStorage::operator=(EntryStorage&& other) noexcept {
  if (this != &other) {
    texts_ = std::move(other.texts_);
    secrets_ = std::move(other.secrets_);
    text_chunk_ = std::exchange(other.text_chunk_, Chunk{});
    secret_chunk_ = std::exchange(other.secret_chunk_, Chunk{});
    other.texts_.clear();
    other.secrets_.clear();
  }
  return *this;
}

std::size_t EntryStorage::next_chunk_bytes(std::size_t blocks) noexcept {
  return blocks >= 2 ? kLargestChunkBytes : kFirstChunkBytes << blocks;
}

char* EntryStorage::carve(Chunk& chunk, std::size_t size) noexcept {
  char* const at = chunk.at;
  chunk.at += size;
  chunk.left -= size;
  return at;
}

char* EntryStorage::text_bytes(std::size_t size) {
  if (size <= text_chunk_.left) return carve(text_chunk_, size);
  const std::size_t block = size > kOwnBlockBytes ? size : next_chunk_bytes(texts_.size());
  texts_.push_back(std::make_unique_for_overwrite<char[]>(block));
  if (size > kOwnBlockBytes) return texts_.back().get();
  text_chunk_ = Chunk{texts_.back().get(), block};
  return carve(text_chunk_, size);
}

char* EntryStorage::secret_bytes(std::size_t size) {
  if (size <= secret_chunk_.left) return carve(secret_chunk_, size);
  const std::size_t block = size > kOwnBlockBytes ? size : next_chunk_bytes(secrets_.size());
  SecretString bytes;
  bytes.resize(block);
  secrets_.push_back(std::move(bytes));
  if (size > kOwnBlockBytes) return secrets_.back().mutable_data();
  secret_chunk_ = Chunk{secrets_.back().mutable_data(), block};
  return carve(secret_chunk_, size);
}

}  // namespace brisko
