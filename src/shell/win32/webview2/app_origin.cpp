/*
 * Recognises URIs under the app origin and converts between them and asset keys; is_app_uri gates
 * asset_key_of, and app_page_uri builds the URI a window first navigates to.
 */
#include "shell/win32/webview2/app_origin.hpp"

namespace brisko::shell::win32 {

bool is_app_uri(std::wstring_view uri) {
  return uri.starts_with(kAppOrigin) && uri.size() > kAppOrigin.size() &&
         uri[kAppOrigin.size()] == L'/';
}

std::optional<std::string> asset_key_of(std::wstring_view uri) {
  if (!is_app_uri(uri)) return std::nullopt;
  std::wstring_view path = uri.substr(kAppOrigin.size());
  path = path.substr(0, path.find_first_of(L"?#"));
  std::string key;
  key.reserve(path.size());
  for (const wchar_t c : path) {
    // Any character outside printable ASCII drops the whole key.
    if (c < 0x20 || c > 0x7E) return std::nullopt;
    key.push_back(static_cast<char>(c));
  }
  return key;
}

std::wstring app_page_uri(std::string_view page) {
  while (page.starts_with('/')) page.remove_prefix(1);
  std::wstring uri(kAppOrigin);
  uri.push_back(L'/');
  for (const char c : page) uri.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return uri;
}

}  // namespace brisko::shell::win32
