#pragma once

// What the Win32 shell keeps per window. Internal to the backend's sources.

#include <windows.h>

#include <string>

#include "platform/shell.hpp"
#include "shell/win32/win32_shell.hpp"

namespace brisko::shell::win32 {

struct Win32Shell::Window {
  Win32Shell* shell = nullptr;
  std::string label;
  platform::WindowSettings settings;
  HWND handle = nullptr;
  bool focusable = true;
  bool focused = false;  // the web view has the keyboard focus
};

}  // namespace brisko::shell::win32
