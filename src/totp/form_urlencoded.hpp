#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/secret_string.hpp"

namespace brisko {

struct FormPair {
  std::string name;
  SecretString value;
};

// The name-value pairs of an application/x-www-form-urlencoded text (WHATWG URL standard): split
// at "&", empty pieces skipped, the first "=" splits name from value (no "=": empty value), "+" is
// a space, then percent-decoding and UTF-8 decoding with U+FFFD for invalid bytes.
std::vector<FormPair> parse_form_urlencoded(std::string_view text);

}  // namespace brisko
