/*
 * Fills a WNDCLASSEXW with the calling module's instance, the arrow cursor, the icon resource and
 * the given procedure, then registers it.
 */
#include "shell/win32/window_class.hpp"

#include "shell/win32/resource_ids.h"

namespace brisko::shell::win32 {

bool register_window_class(const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(BRISKO_APP_ICON));
  window_class.lpszClassName = name;
  // Registering a name twice fails with ERROR_CLASS_ALREADY_EXISTS, and that counts as success, so
  // callers may register the same class repeatedly.
  return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace brisko::shell::win32
