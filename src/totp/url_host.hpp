#pragma once

#include <optional>
#include <string_view>

#include "core/secret_string.hpp"

namespace brisko {

// The WHATWG host parser: the serialised host of `text`, or none when the text is no valid host.
// `special` chooses the domain rules of http, https, ws, wss, ftp and file (percent-decoded,
// letters lowered, IPv4 numbers checked) over the opaque host of every other scheme, which keeps
// its letters as written. IPv6 literals are checked and kept as written. Domains with non-ASCII
// characters are lowered in their ASCII letters only: no IDNA mapping, which no TOTP text needs.
std::optional<SecretString> parse_url_host(std::string_view text, bool special);

}  // namespace brisko
