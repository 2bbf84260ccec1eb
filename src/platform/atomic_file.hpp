#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace brisko::platform {

// The platform's wording of a system error code: "<message> (os error <code>)".
std::string os_error_text(int code);

// Replaces the file's whole content with `bytes`, or leaves it as it was: the bytes go to a
// temporary file in the same folder, are flushed to disk, and the temporary file is renamed over
// the target. On failure no temporary file remains. A target that exists but cannot be opened for
// writing (a read-only file, a folder) is refused as a direct write would be. A symbolic link is
// followed, so the linked file is replaced and the link kept. The folder must exist.
Status<std::string> write_file_atomically(const std::filesystem::path& path,
                                          std::string_view bytes);

}  // namespace brisko::platform
