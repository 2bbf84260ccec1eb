#pragma once

// What the user is told when the web views cannot start, by its cause: no WebView2 runtime, no
// access to the web views' data folder, a runtime already running on that folder with other
// settings, or else the error's own code and text.

#include <windows.h>

#include <string>

namespace brisko::shell::win32 {

// `identifier`: the program's, which names its data folder under %LOCALAPPDATA%.
std::string startup_failure_text(HRESULT failure, const std::string& identifier);

}  // namespace brisko::shell::win32
