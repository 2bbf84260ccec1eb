#include "vault/search_index.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brisko {

namespace {

// Whether the bytes between the first and the last of `needle` match at `at`. Queries are short,
// so a plain loop beats a call to memcmp.
bool middle_equal(const char* at, std::string_view needle) noexcept {
  for (std::size_t i = 1; i + 1 < needle.size(); ++i) {
    if (at[i] != needle[i]) return false;
  }
  return true;
}

// Lays the index without tidying up after a throw; rebuild_search_index does that.
void lay_search_index(const ViewItems& items, SearchIndex& index) {
  std::size_t bytes = 0;
  for (const VaultItem& item : items) {
    bytes +=
        item.search_name().size() + item.search_urls().size() + item.search_username().size() + 3;
  }
  if (bytes > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("vault view too large to index");
  clear_search_index(index);
  index.text.reserve(bytes);
  index.starts.reserve(items.size() * 3 + 1);
  // Ordered by the first eight bytes of the name read as one big-endian number (zero-padded, so
  // its order agrees with the bytes' order), and by the whole name, id and position only where
  // those tie: most comparisons then touch no item.
  struct NameKey {
    std::uint64_t prefix;
    std::uint32_t index;
  };
  std::vector<NameKey> by_name;
  by_name.reserve(items.size());
  for (const VaultItem& item : items) {
    for (const std::string_view field :
         {item.search_name(), item.search_urls(), item.search_username()}) {
      index.starts.push_back(static_cast<std::uint32_t>(index.text.size()));
      index.text.append(field);
      index.text.push_back('\n');
    }
    const std::string_view name = item.name();
    std::uint64_t prefix = 0;
    for (std::size_t b = 0; b < 8; ++b) {
      prefix = (prefix << 8) | (b < name.size() ? static_cast<unsigned char>(name[b]) : 0U);
    }
    by_name.push_back(NameKey{prefix, static_cast<std::uint32_t>(by_name.size())});
  }
  index.starts.push_back(static_cast<std::uint32_t>(index.text.size()));

  // std::string_view compares char as unsigned bytes, the shorter of two prefixes first.
  std::sort(by_name.begin(), by_name.end(), [&items](const NameKey& a, const NameKey& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const VaultItem& left = items[a.index];
    const VaultItem& right = items[b.index];
    if (const int by = left.name().compare(right.name()); by != 0) return by < 0;
    if (const int by = left.id().compare(right.id()); by != 0) return by < 0;
    return a.index < b.index;
  });
  index.name_rank.resize(items.size());
  for (std::size_t rank = 0; rank < by_name.size(); ++rank) {
    index.name_rank[by_name[rank].index] = static_cast<std::uint32_t>(rank);
  }
}

}  // namespace

void rebuild_search_index(const ViewItems& items, SearchIndex& index) {
  // A rebuild cut short would leave complete text starts beside a short rank table; an empty
  // index is one every search knows to rebuild.
  try {
    lay_search_index(items, index);
  } catch (...) {
    clear_search_index(index);
    throw;
  }
}

void clear_search_index(SearchIndex& index) noexcept {
  index.text.clear();
  index.starts.clear();
  index.name_rank.clear();
}

bool search_index_fits(const ViewItems& items, const SearchIndex& index) noexcept {
  return items.empty() ||
         (index.starts.size() == items.size() * 3 + 1 && index.name_rank.size() == items.size());
}

const char* find_bytes(const char* begin, const char* end, std::string_view needle) noexcept {
  const auto size = static_cast<std::size_t>(end - begin);
  const std::size_t length = needle.size();
  if (length == 0 || size < length) return nullptr;
  if (length == 1) return static_cast<const char*>(std::memchr(begin, needle[0], size));
  // The first two and the last byte of the needle are compared at sixteen positions at once;
  // only positions where all three agree get a full comparison. Two bytes would let through
  // every text that merely starts like the needle (a query behind a line feed: "\ngit" and each
  // "\nhttps"), and each position let through costs a mispredicted branch. Unlike memmem this
  // needs no set-up per call, which matters because a scan restarts the search after every
  // field that matched.
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(needle[0]);
  const __m128i second = _mm_set1_epi8(needle[1]);
  const __m128i last = _mm_set1_epi8(needle.back());
  for (; at + length - 1 + 16 <= size; at += 16) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at + 1));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at + length - 1));
    const __m128i both_ends =
        _mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, last));
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(both_ends, _mm_cmpeq_epi8(next, second))));
    while (mask != 0) {
      const auto offset = static_cast<std::size_t>(__builtin_ctz(mask));
      if (middle_equal(begin + at + offset, needle)) {
        return begin + at + offset;
      }
      mask &= mask - 1;
    }
  }
#endif
  for (; at + length <= size; ++at) {
    if (begin[at] == needle.front() && begin[at + length - 1] == needle.back() &&
        middle_equal(begin + at, needle)) {
      return begin + at;
    }
  }
  return nullptr;
}

}  // namespace brisko
