/*
 * Looks up embedded page files by exact key and returns their plain bytes, either copied straight
 * from the record or decompressed from its Brotli stream. It also gives script hash lists and
 * content types per key. find_asset and script_hashes_for share one binary search over the sorted
 * record table.
 */
#include "manifest/embedded_assets.hpp"

#ifndef BRISKO_PAGES_STORED
#include <brotli/decode.h>
#endif

#include <algorithm>

namespace brisko::manifest {

namespace {

const EmbeddedAsset* find_record(std::string_view key) {
  const auto assets = embedded_assets();
  // lower_bound needs embedded_assets() sorted by key. It yields the first record not less than
  // the key, so equality is checked after the search.
  const auto it =
      std::lower_bound(assets.begin(), assets.end(), key,
                       [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
  return it == assets.end() || it->key != key ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> find_asset(std::string_view key) {
  const EmbeddedAsset* it = find_record(key);
  if (it == nullptr) return std::nullopt;
#ifdef BRISKO_PAGES_STORED
  return std::string(reinterpret_cast<const char*>(it->bytes.data()), it->bytes.size());
#else
  std::string plain;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::size_t available_in = it->bytes.size();
  const std::uint8_t* next_in = it->bytes.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  char chunk[16384];
  // Decodes into a 16 KiB buffer and appends the bytes written on each pass (buffer size minus the
  // unused available_out). It repeats only while the decoder asks for more output, so truncated or
  // corrupt input ends with another result, and the asset is reported absent.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = sizeof chunk;
    auto* next_out = reinterpret_cast<std::uint8_t*>(chunk);
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    plain.append(chunk, sizeof chunk - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return plain;
#endif
}

std::span<const std::string_view> script_hashes_for(std::string_view html_key) {
  // Every HTML key that exists gets the same full list; non-HTML keys and unknown pages get an
  // empty span.
  if (!html_key.ends_with(".html") || find_record(html_key) == nullptr) return {};
  return all_script_hashes();
}

std::string_view content_type_for(std::string_view key) {
  if (key.ends_with(".html")) return "text/html";
  if (key.ends_with(".js")) return "text/javascript";
  if (key.ends_with(".css")) return "text/css";
  if (key.ends_with(".svg")) return "image/svg+xml";
  if (key.ends_with(".png")) return "image/png";
  if (key.ends_with(".json")) return "application/json";
  return "application/octet-stream";
}

}  // namespace brisko::manifest
