#include "platform/atomic_file.hpp"

#include <system_error>

namespace brisko::platform {

std::filesystem::path replacement_target(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (!ec) return resolved;
  }
  return path;
}

}  // namespace brisko::platform
