#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.hpp"

namespace brisko::platform {

// The platform's wording of a system error code: "<message> (os error <code>)".
std::string os_error_text(int code);

// The same wording for an error the standard library reports in its own category (its file
// system functions give C library error numbers on Windows, not system error codes).
inline std::string os_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

// Replaces the file's whole content with `bytes`, or leaves it as it was: the bytes go to a
// temporary file in the same folder, are flushed to disk, and the temporary file is renamed over
// the target. On failure no temporary file remains. A target that exists but cannot be opened for
// writing (a read-only file, a folder) is refused as a direct write would be. A symbolic link is
// followed, so the linked file is replaced and the link kept. The folder must exist.
Status<std::string> write_file_atomically(const std::filesystem::path& path,
                                          std::string_view bytes);

// The file write_file_atomically replaces for `path`: the file a chain of symbolic links leads to
// (which need not exist yet), else `path` itself. A link that cannot be read, or a chain of more
// than 40 links, sets `ec`.
std::filesystem::path replacement_target(const std::filesystem::path& path, std::error_code& ec);

}  // namespace brisko::platform
