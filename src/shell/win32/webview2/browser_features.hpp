#pragma once

// The browser's own features, which the program's pages do without: developer tools, host
// objects, the status bar, zoom (keys, wheel and pinch), swipe navigation, the browser's keys
// (reload, print, find), autofill and password saving (no Client ID or e-mail address lands in
// the runtime's autofill store on disk), and the default context menu (Back, Reload, Save as,
// Print, Share, ...), of which editable fields keep Cut, Copy, Paste and Select All. Settings of
// a runtime too old to know them are left as they are.

#include <WebView2.h>

namespace brisko::shell::win32 {

void turn_off_browser_features(ICoreWebView2* webview);

}  // namespace brisko::shell::win32
