/*
 * Finds a program's per-user configuration, data and temporary folders through the shell and
 * GetTempPathW. A folder that cannot be found is left unset rather than failing the whole lookup.
 */
#include "platform/windows/known_folders.hpp"

#include <windows.h>
// windows.h first: the shell headers need its types.
#include <knownfolders.h>
#include <shlobj.h>

#include <array>

#include "platform/windows/wide_text.hpp"

namespace brisko::platform::windows {
namespace {

std::optional<std::filesystem::path> roaming_app_data() {
  PWSTR path = nullptr;
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path)) &&
      path != nullptr && path[0] != L'\0') {
    folder = std::filesystem::path(path);
  }
  ::CoTaskMemFree(path);
  return folder;
}

std::optional<std::filesystem::path> temp_folder() {
  std::array<wchar_t, MAX_PATH + 2> buffer{};
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  // Zero means failure. A length at least the buffer's size is the size GetTempPathW would need,
  // so the path did not fit.
  if (length == 0 || length >= buffer.size()) return std::nullopt;
  return std::filesystem::path(std::wstring_view(buffer.data(), length));
}

}  // namespace

Folders known_folders(const std::string& identifier) {
  Folders folders;
  const std::optional<std::wstring> name = to_wide(identifier);
  // An identifier that is empty or not valid UTF-8 leaves both folders unset, rather than naming
  // the roaming folder itself.
  if (const auto roaming = roaming_app_data(); roaming && name && !name->empty()) {
    folders.app_config_dir = *roaming / *name;
    folders.app_data_dir = *roaming / *name;
  }
  folders.temp_dir = temp_folder();
  return folders;
}

}  // namespace brisko::platform::windows
