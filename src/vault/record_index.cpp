/*
 * Maps item ids to view positions with an open-addressing hash table whose slots hold a position
 * plus one, zero marking an empty slot; a collision moves to the next slot, wrapping at the end.
 * Building fills the ranges in order and overwrites the slot of a repeated id, so the last one
 * wins. Lookup follows the same probe until it meets the id or an empty slot.
 */
#include "vault/record_index.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>

namespace brisko {
namespace {

std::size_t slot_of(std::string_view id, std::size_t slots) noexcept {
  return std::hash<std::string_view>{}(id) % slots;
}

std::size_t next_slot(std::size_t slot, std::size_t slots) noexcept {
  return slot + 1 == slots ? 0 : slot + 1;
}

}  // namespace

RecordIndex build_record_index(const ViewItems& view, const std::vector<ViewRange>& ranges,
                               std::vector<std::size_t>* superseded) {
  RecordIndex index;
  if (view.empty()) return index;
  // Keeps twice the size below the 32-bit limit, so the slot count and every position plus one can
  // be stored.
  if (view.size() >= std::numeric_limits<std::uint32_t>::max() / 2)
    throw std::length_error("vault view too large");
  // Twice as many slots as items, not the next power of two: up to half the slots less, for a
  // division per lookup.
  index.slots.assign(view.size() * 2, 0);
  const std::size_t slots = index.slots.size();
  for (const ViewRange& range : ranges) {
    for (std::size_t position = range.begin; position < range.end; ++position) {
      const std::string_view id = view[position].id();
      std::size_t slot = slot_of(id, slots);
      // With twice as many slots as items, an empty slot always exists, so the probe ends.
      while (index.slots[slot] != 0 && view[index.slots[slot] - 1].id() != id) {
        slot = next_slot(slot, slots);
      }
      if (superseded != nullptr && index.slots[slot] > range.begin) {
        superseded->push_back(index.slots[slot] - 1);
      }
      index.slots[slot] = static_cast<std::uint32_t>(position + 1);
    }
  }
  return index;
}

const VaultItem* find_view_item(const VaultState& vault, std::string_view id) noexcept {
  const std::vector<std::uint32_t>& slots = vault.records.slots;
  if (slots.empty()) return nullptr;
  for (std::size_t slot = slot_of(id, slots.size()); slots[slot] != 0;
       slot = next_slot(slot, slots.size())) {
    const VaultItem& item = vault.items[slots[slot] - 1];
    if (item.id() == id) return &item;
  }
  return nullptr;
}

}  // namespace brisko
