#pragma once

#include <string_view>
#include <vector>

#include "vault/vault_state.hpp"

namespace brisko {

// Lays the search texts of `items` into `index`, reusing its storage.
void rebuild_search_index(const ViewItems& items, SearchIndex& index);
// Empties the index and keeps its storage.
void clear_search_index(SearchIndex& index) noexcept;
// Whether `index` was built from a view of this many items.
bool search_index_fits(const ViewItems& items, const SearchIndex& index) noexcept;

// First occurrence of `needle` (not empty) in [begin, end), or nullptr.
const char* find_bytes(const char* begin, const char* end, std::string_view needle) noexcept;

}  // namespace brisko
