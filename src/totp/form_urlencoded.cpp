/*
 * Splits form-encoded text into name-value pairs, decoding each side through decode_component: '+'
 * to space, then percent-decoding, then lossy UTF-8. Values stay in SecretString the whole way;
 * names are copied into a plain std::string.
 */
#include "totp/form_urlencoded.hpp"

#include "core/text.hpp"
#include "totp/percent_encoding.hpp"

namespace brisko {
namespace {

SecretString decode_component(std::string_view text) {
  SecretString spaced(text);
  char* bytes = spaced.mutable_data();
  for (std::size_t i = 0; i < spaced.size(); ++i) {
    // Replacing '+' before percent-decoding keeps an encoded '%2B' as a literal plus.
    if (bytes[i] == '+') bytes[i] = ' ';
  }
  return decode_utf8_lossy_secret(percent_decode(spaced.view()).view());
}

}  // namespace

std::vector<FormPair> parse_form_urlencoded(std::string_view text) {
  std::vector<FormPair> pairs;
  std::size_t start = 0;
  // The <= lets the piece after the last '&' be read. For "a&b", start goes 0, 2, then 4, which
  // ends the loop; empty text yields one empty piece, which is skipped.
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      // With no '=', eq is npos and the whole piece becomes the name.
      const std::string_view name = piece.substr(0, eq);
      const std::string_view value =
          eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      pairs.push_back(
          FormPair{std::string(decode_component(name).view()), decode_component(value)});
    }
    start = end + 1;
  }
  return pairs;
}

}  // namespace brisko
