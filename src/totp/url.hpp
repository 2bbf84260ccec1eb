#pragma once

#include <optional>
#include <string_view>

#include "core/secret_string.hpp"

namespace brisko {

// An absolute URL as the WHATWG URL standard parses it, with the parts the one-time code reader
// needs. Every part is SecretString: a TOTP text puts its secret in the host or the query.
struct ParsedUrl {
  SecretString scheme;                // ASCII-lowered
  std::optional<SecretString> host;   // serialised; none for a URL without an authority
  SecretString path;                  // serialised, dot segments resolved
  std::optional<SecretString> query;  // without "?", percent-encoded as the standard writes it
};

// Parses `text` as an absolute URL (no base URL). None when it is not one: above all, a text that
// does not start with a scheme (an ASCII letter, then letters, digits, "+", "-" or ".", then ":")
// is no URL. Userinfo, port and fragment are checked but not kept.
std::optional<ParsedUrl> parse_absolute_url(std::string_view text);

}  // namespace brisko
