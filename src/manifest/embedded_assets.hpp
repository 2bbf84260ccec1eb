#pragma once

// The page files built into the executable, each under its path from the root of the application
// origin ("/index.html", "/assets/main-1a2b3c4d.js"): as one Brotli stream, or as they are in a
// build that stores them (BRISKO_PAGES_STORED: the Windows build, which has no Brotli decoder).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brisko::manifest {

struct EmbeddedAsset {
  std::string_view key;
  std::span<const std::uint8_t> bytes;  // Brotli, or stored as they are
};

// Every record, sorted by key (generated at build time).
std::span<const EmbeddedAsset> embedded_assets();

// The plain bytes of the asset whose key equals `key` byte for byte; none for any other key.
std::optional<std::string> find_asset(std::string_view key);

// The CSP hash sources ('sha256-<base64>') of the scripts, in the order of the scripts' names.
// They apply to every HTML page alike; for any other key there are none.
std::span<const std::string_view> script_hashes_for(std::string_view html_key);
std::span<const std::string_view> all_script_hashes();

// The content type the shell serves a key with, chosen by its extension.
std::string_view content_type_for(std::string_view key);

}  // namespace brisko::manifest
