#include "vault/record_index.hpp"

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>

namespace brisko {
namespace {

std::size_t slot_of(std::string_view id, std::size_t mask) noexcept {
  return std::hash<std::string_view>{}(id)&mask;
}

}  // namespace

RecordIndex build_record_index(const ViewItems& view, const std::vector<ViewRange>& ranges) {
  RecordIndex index;
  if (view.empty()) return index;
  if (view.size() >= std::numeric_limits<std::uint32_t>::max() / 2)
    throw std::length_error("vault view too large");
  index.slots.assign(std::bit_ceil(view.size() * 2), 0);
  const std::size_t mask = index.slots.size() - 1;
  for (const ViewRange& range : ranges) {
    for (std::size_t position = range.begin; position < range.end; ++position) {
      const std::string_view id = view[position].id();
      std::size_t slot = slot_of(id, mask);
      while (index.slots[slot] != 0 && view[index.slots[slot] - 1].id() != id) {
        slot = (slot + 1) & mask;
      }
      index.slots[slot] = static_cast<std::uint32_t>(position + 1);
    }
  }
  return index;
}

const VaultItem* find_view_item(const VaultState& vault, std::string_view id) noexcept {
  const std::vector<std::uint32_t>& slots = vault.records.slots;
  if (slots.empty()) return nullptr;
  const std::size_t mask = slots.size() - 1;
  for (std::size_t slot = slot_of(id, mask); slots[slot] != 0; slot = (slot + 1) & mask) {
    const VaultItem& item = vault.items[slots[slot] - 1];
    if (item.id() == id) return &item;
  }
  return nullptr;
}

}  // namespace brisko
