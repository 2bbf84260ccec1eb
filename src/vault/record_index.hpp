#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "vault/vault_state.hpp"

namespace brisko {

// A run of view positions that came from one entry.
struct ViewRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The index of `view` whose items lie in `ranges`, taken in that order: where an id repeats, the
// item of a later range, or later in its range, is the one found. With `superseded`, the positions
// whose id a later position of the same range repeats are appended to it.
RecordIndex build_record_index(const ViewItems& view, const std::vector<ViewRange>& ranges,
                               std::vector<std::size_t>* superseded = nullptr);

// The view's item listed under `id` (exactly as given), or nullptr. The caller holds the lock.
const VaultItem* find_view_item(const VaultState& vault, std::string_view id) noexcept;

}  // namespace brisko
