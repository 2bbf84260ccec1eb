#pragma once

#include <string_view>

#include "core/secret_string.hpp"

namespace brisko {

// Appends `text` as a JSON string literal, escaped as JSON requires and no further: quotation
// mark and backslash, the short escapes \b \f \n \r \t, "\u00xx" for the other characters below
// 0x20; every other byte (slash, DEL, UTF-8 sequences) as it is. `Out` is std::string or
// SecretString; with SecretString a secret never passes through an unwiped buffer.
template <typename Out>
void append_json_string(Out& out, std::string_view text) {
  static constexpr std::string_view kHex = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"':
        out.append(std::string_view("\\\""));
        break;
      case '\\':
        out.append(std::string_view("\\\\"));
        break;
      case '\b':
        out.append(std::string_view("\\b"));
        break;
      case '\f':
        out.append(std::string_view("\\f"));
        break;
      case '\n':
        out.append(std::string_view("\\n"));
        break;
      case '\r':
        out.append(std::string_view("\\r"));
        break;
      case '\t':
        out.append(std::string_view("\\t"));
        break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20U) {
          out.append(std::string_view("\\u00"));
          out.push_back(kHex[byte >> 4U]);
          out.push_back(kHex[byte & 0x0FU]);
        } else {
          out.push_back(c);
        }
      }
    }
  }
  out.push_back('"');
}

inline SecretString json_string_literal(std::string_view text) {
  SecretString out;
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

}  // namespace brisko
