#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/secret_string.hpp"

namespace brisko {

// True for the characters of Unicode's White_Space property.
bool is_unicode_whitespace(char32_t c) noexcept;

// UTF-8 with every invalid sequence replaced by U+FFFD (WHATWG "decode", replacement per maximal
// subpart). Valid input comes back byte for byte.
std::string decode_utf8_lossy(std::string_view bytes);
SecretString decode_utf8_lossy_secret(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes) noexcept;

// Removes Unicode white space at both ends of valid UTF-8 text.
std::string_view trim_unicode(std::string_view text) noexcept;
// Splits valid UTF-8 text at runs of Unicode white space; no empty words.
std::vector<std::string_view> split_unicode_words(std::string_view text);

char ascii_lower(char c) noexcept;
char ascii_upper(char c) noexcept;
std::string ascii_lowercase(std::string_view text);
std::string ascii_uppercase(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b) noexcept;
bool ends_with_ignore_ascii_case(std::string_view text, std::string_view suffix) noexcept;

}  // namespace brisko
