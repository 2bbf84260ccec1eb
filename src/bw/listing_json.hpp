#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bw/bw_item.hpp"
#include "bw/listed_item.hpp"
#include "core/result.hpp"

namespace brisko {

// Maps one JSON text (already decoded and trimmed) as `bw list items` prints it to listed items,
// handed to `sink` one by one in array order. A root value other than an array yields no items;
// elements that are not objects or have no non-empty string "id" are skipped. Fails, with a
// description of the place and of what was expected there, when the text is not exactly one
// valid JSON value; the items before that place have reached the sink already.
Status<std::string> read_bw_item_listing(std::string_view json, ListedItemSink& sink);
// The same items as BwItems.
Result<std::vector<BwItem>, std::string> read_bw_item_listing(std::string_view json);

// The whole treatment of the raw standard output of `bw list items`: decoded as UTF-8 (invalid
// sequences replaced), trimmed, nothing left → no items, else read as above. A reader failure
// becomes "invalid_output" with "bw list items returned invalid JSON: " and the description.
// Every copy of the output made on the way is wiped before it is released.
Status<> parse_bw_item_listing(std::string_view raw_stdout, ListedItemSink& sink);
Result<std::vector<BwItem>> parse_bw_item_listing(std::string_view raw_stdout);

}  // namespace brisko
