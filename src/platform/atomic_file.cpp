#include "platform/atomic_file.hpp"

namespace brisko::platform {

std::filesystem::path replacement_target(const std::filesystem::path& path, std::error_code& ec) {
  // A link is followed, to a file that exists or not yet: the rename must replace the file it
  // names, never the link itself.
  std::filesystem::path target = path;
  ec.clear();
  for (int hops = 0; std::filesystem::is_symlink(target, ec); ++hops) {
    if (hops == 40) {
      ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
      return path;
    }
    const std::filesystem::path link = std::filesystem::read_symlink(target, ec);
    if (ec) return path;
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  // is_symlink on a path that does not exist yet reports "not found": that is the target to create.
  ec.clear();
  return target;
}

}  // namespace brisko::platform
