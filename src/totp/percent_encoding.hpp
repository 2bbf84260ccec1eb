#pragma once

#include <string_view>

#include "core/secret_string.hpp"

namespace brisko {

// The percent-encode sets of the WHATWG URL standard that the URL reader uses.
enum class PercentEncodeSet { C0Control, Query, SpecialQuery, Path };

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set) noexcept;

// Appends `byte`, written as "%XX" when it belongs to `set`. Bytes of UTF-8 sequences are above
// U+007E and so always written as "%XX", which is what encoding the code point byte by byte gives.
void append_percent_encoded(SecretString& out, char byte, PercentEncodeSet set);

// "%" followed by two hex digits becomes that byte; every other byte, a lone "%" included, stays.
SecretString percent_decode(std::string_view text);

}  // namespace brisko
