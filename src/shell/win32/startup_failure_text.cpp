/*
 * Maps a WebView2 start-up HRESULT to a message for the user by its cause. The causes are a
 * missing runtime or loader, a data folder that cannot be made or is blocked, or a runtime already
 * running on that folder with other settings. Any other code is shown in hex with the system's
 * text for it.
 */
#include "shell/win32/startup_failure_text.hpp"

#include <cstdio>

#include "platform/windows/wide_text.hpp"

namespace brisko::shell::win32 {

std::string startup_failure_text(HRESULT failure, const std::string& identifier) {
  // The folder is shown unexpanded: identifier "x" gives %LOCALAPPDATA%\x.
  const std::string folder = "%LOCALAPPDATA%\\" + identifier;
  // No loader beside the program is a broken installation, mended the same way.
  if (failure == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
      failure == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) ||
      failure == HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED)) {
    return "Brisko needs the Microsoft Edge WebView2 Runtime, which is not installed or cannot "
           "start. Get it from https://developer.microsoft.com/microsoft-edge/webview2/";
  }
  if (failure == E_ACCESSDENIED || failure == HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)) {
    return "Brisko cannot create or open its web view data folder " + folder +
           ": access is denied, or a file of that name is in the way.";
  }
  if (failure == HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) {
    return "The Microsoft Edge WebView2 Runtime already runs for " + folder +
           " with other settings (another copy or version of Brisko). Quit it, then start "
           "Brisko again.";
  }
  char code[16];
  // Prints eight hex digits, so E_FAIL shows as 0x80004005. The 16-byte buffer holds "0x", the
  // eight digits and the terminating zero.
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(failure));
  return "Brisko cannot start the Microsoft Edge WebView2 Runtime (error " + std::string(code) +
         ": " + platform::windows::system_message(static_cast<unsigned long>(failure)) + ").";
}

}  // namespace brisko::shell::win32
