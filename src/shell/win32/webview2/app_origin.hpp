#pragma once

// The one origin the pages are served under: https://brisko.localhost.
//
// Why this one: the pages live inside the program, not in a folder, so WebView2's mapping of a
// host name to a folder (SetVirtualHostNameToFolderMapping) does not apply; they are answered
// from WebResourceRequested instead, which sees requests of the http and https schemes (and of
// custom schemes only when the environment is created with registrations of its own). An https
// origin is a secure context, as the pages' storage, broadcast channel and clipboard need, and a
// name under .localhost never resolves to another machine (RFC 6761), so a request that somehow
// went past the filter would still not leave the computer.

#include <optional>
#include <string>
#include <string_view>

namespace brisko::shell::win32 {

inline constexpr std::wstring_view kAppOrigin = L"https://brisko.localhost";
// The filter of WebResourceRequested: every request under the origin.
inline constexpr std::wstring_view kAppOriginFilter = L"https://brisko.localhost/*";

// Whether `uri` is a page or file under the origin (the origin followed by a path).
[[nodiscard]] bool is_app_uri(std::wstring_view uri);

// The asset key of a URI under the origin: its path ("/index.html"), without query or fragment.
// None for any other URI and for paths that are not plain ASCII.
[[nodiscard]] std::optional<std::string> asset_key_of(std::wstring_view uri);

// The URI of one of the embedded pages ("index.html").
[[nodiscard]] std::wstring app_page_uri(std::string_view page);

}  // namespace brisko::shell::win32
