// The search: the normalised query against a plain normaliser, and the one-pass scan of the
// index against a straightforward scorer that looks at every item's three texts in turn and
// sorts the hits. The input is the limit (one byte), the query up to a line feed, then one item
// per line as name, URL and user name separated by tabs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "vault/vault_cache.hpp"
#include "vault/vault_search.hpp"

namespace {

std::string plain_normalise(std::string_view text) {
  std::string out;
  bool gap = false;
  for (const char raw : text) {
    char c = raw;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view("-./:@_").find(c) != std::string_view::npos;
    if (!kept) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

unsigned field_points(std::string_view field, std::string_view query, unsigned equal,
                      unsigned prefix, unsigned contains) {
  if (field.empty() || field.find(query) == std::string_view::npos) return 0;
  if (field == query) return equal;
  return field.substr(0, query.size()) == query ? prefix : contains;
}

bool bytes_less(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

std::vector<std::string> plain_search(const brisko::ViewItems& view, std::string_view query,
                                      std::size_t limit) {
  struct Hit {
    unsigned score;
    std::size_t index;
  };
  std::vector<Hit> hits;
  if (query.size() < brisko::MIN_SEARCH_QUERY_BYTES) return {};
  for (std::size_t i = 0; i < view.size(); ++i) {
    const brisko::VaultItem& item = view[i];
    const unsigned score = field_points(item.search_name(), query, 1800, 900, 550) +
                           field_points(item.search_urls(), query, 900, 500, 300) +
                           field_points(item.search_username(), query, 600, 320, 220);
    if (score > 0) hits.push_back(Hit{score, i});
  }
  std::stable_sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    const auto& x = view[a.index];
    const auto& y = view[b.index];
    if (x.name() != y.name()) return bytes_less(x.name(), y.name());
    return bytes_less(x.id(), y.id());
  });
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < hits.size() && i < limit; ++i)
    ids.emplace_back(view[hits[i].index].id());
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brisko::fuzz::InputSplitter input(data, size);
  const std::size_t limit = brisko::effective_search_limit(input.take_byte() % 25);
  const std::string_view query = input.take_until('\n');
  const std::string normalised = brisko::normalize_search_text(query);
  FUZZ_CHECK(normalised == plain_normalise(query));

  std::vector<brisko::BwItem> items;
  while (!input.empty()) {
    const std::string_view text = input.take_until('\n');
    brisko::fuzz::InputSplitter fields(reinterpret_cast<const std::uint8_t*>(text.data()),
                                       text.size());
    brisko::BwItem item;
    item.id = std::to_string(items.size());
    item.item_type = "login";
    item.name = std::string(fields.take_until('\t'));
    item.uris.emplace_back(fields.take_until('\t'));
    item[brisko::SecretField::username] = brisko::SecretString(fields.rest());
    items.push_back(std::move(item));
  }
  brisko::VaultState vault;
  brisko::store_cache_entry(vault, brisko::make_cache_key("a@example.com", std::nullopt),
                            std::move(items), 1);

  const auto results = brisko::search_vault_view(vault, query, limit);
  std::vector<std::string> ids;
  for (const auto& result : results) ids.push_back(result.id);
  FUZZ_CHECK(ids == plain_search(vault.items, normalised, limit));
  return 0;
}
