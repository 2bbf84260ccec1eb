/*
 * Test helpers that turn bytes into lowercase hex, two characters per byte with the high nibble
 * first, and back again; any container with data() and size() goes through the string_view
 * overload.
 */
#pragma once

#include <string>
#include <string_view>

namespace brisko::test {

inline std::string to_hex(std::string_view bytes) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

template <typename Bytes>
std::string to_hex(const Bytes& bytes) {
  return to_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

inline std::string from_hex(std::string_view hex) {
  std::string out;
  const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  // Only whole pairs are read, so an odd trailing character is ignored, and the nibble lambda
  // handles only digits and lowercase letters.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
  }
  return out;
}

}  // namespace brisko::test
