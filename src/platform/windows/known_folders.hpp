#pragma once

#include <string>

#include "platform/folders.hpp"

namespace brisko::platform::windows {

// The per-user folders of a Windows program: the configuration and the data folder are both the
// roaming application-data folder joined with `identifier` (none when the system cannot name
// that folder); the temporary folder is GetTempPathW's.
Folders known_folders(const std::string& identifier);

}  // namespace brisko::platform::windows
