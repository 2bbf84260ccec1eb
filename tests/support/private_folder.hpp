#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace brisko::testing {

// A new, empty folder under the system's temporary folder whose name starts with `prefix`, or an
// empty path when none could be made. create_directory fails for a name that exists, so two
// tests never share one (mkdtemp's guarantee, which Windows lacks).
inline std::filesystem::path make_private_folder(const std::string& prefix) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return {};
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = base / (prefix + std::to_string(random()));
    if (std::filesystem::create_directory(candidate, ec)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, ec);
      return candidate;
    }
  }
  return {};
}

}  // namespace brisko::testing
