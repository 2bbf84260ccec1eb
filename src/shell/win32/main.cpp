// The Windows program: the core's start-up over the Win32 shell, its pages in WebView2 through
// the loader beside the program.

#include "app/application/start.hpp"
#include "manifest/app_context.hpp"
#include "platform/environment.hpp"
#include "shell/win32/crash_reports.hpp"
#include "shell/win32/win32_shell.hpp"

int main() {
  brisko::shell::win32::keep_crashes_unreported();
  // First, while this is the only thread: the web view's processes inherit the environment, and
  // so does the browser a link opens in. Neither gets the user's own `bw` secrets.
  brisko::platform::drop_bw_secret_variables();
  using brisko::shell::win32::CreateEnvironment;
  CreateEnvironment create = brisko::shell::win32::load_webview2_loader();
  if (!create) {
    // No loader beside the program: as if no runtime were installed.
    create = [](PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) {
      return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    };
  }
  brisko::shell::win32::Win32Shell shell([&](brisko::shell::win32::WebViewEvents events) {
    return brisko::shell::win32::make_web_views(create, std::move(events));
  });
  return brisko::app::run(shell, &brisko::manifest::build_app_context);
}
