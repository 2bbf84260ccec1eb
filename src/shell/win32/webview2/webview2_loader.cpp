// The WebView2 loader, looked up at run time: a machine without it (or without the runtime it
// finds) is an error the program reports, not a program that fails to start.

#include <WebView2.h>

#include <string>

#include "shell/win32/webview2/web_views.hpp"

namespace brisko::shell::win32 {

CreateEnvironment load_webview2_loader() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (size == 0) return {};
    if (size < path.size()) {
      path.resize(size);
      break;
    }
    path.resize(path.size() * 2);
  }
  // Beside the program, by its full path: never a DLL of that name found anywhere else.
  path.resize(path.find_last_of(L"\\/") + 1);
  path += L"WebView2Loader.dll";
  HMODULE loader = LoadLibraryW(path.c_str());
  if (loader == nullptr) return {};
  using Entry =
      HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  // The loader stays loaded for the life of the program.
  const auto entry = reinterpret_cast<Entry>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (entry == nullptr) {
    FreeLibrary(loader);
    return {};
  }
  return entry;
}

}  // namespace brisko::shell::win32
