#pragma once

// The web views of the Windows shell: one WebView2 environment for the program and one
// controller per window, each showing a page of the embedded assets under the application
// origin. The shell owns the windows (HWNDs) and the page bridge; this part owns everything that
// speaks WebView2, so the shell's sources need no WebView2 header.
//
// Main thread only (the thread that runs the message loop, in a single-threaded apartment).

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "core/secret_string.hpp"
#include "shell/bridge/page_bridge.hpp"

// WebView2.h's types, declared so that the shell's sources need not include it.
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

namespace brisko::shell::win32 {

// The loader's CreateCoreWebView2EnvironmentWithOptions, or a stand-in environment in the tests.
using CreateEnvironment = std::function<HRESULT(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed)>;

// What the web views tell the shell, on the main thread.
struct WebViewEvents {
  // A page began to load in the window: the bridge forgets the page before.
  std::function<void(const std::string& label)> page_started;
  std::function<void(const std::string& label)> page_loaded;
  // A message of the page, decoded. Only messages whose source is the application origin
  // (https://brisko.localhost) are passed on, with from_app_origin set; others are dropped.
  std::function<void(const std::string& label, bridge::PageMessage message)> message;
  std::function<void(const std::string& label, bool focused)> focus_changed;
  // A page asked for a new window on `url` (never opened in a web view): the shell hands it to
  // the URL opener when the window's grant allows it, and refuses it otherwise.
  std::function<void(const std::string& label, const std::string& url)> new_window_requested;
  // The window's web view could not be created, nor brought back after its processes failed,
  // however often it was tried (`failure`: the last error).
  std::function<void(const std::string& label, HRESULT failure)> web_view_failed;
  // Runs `work` on the main thread once the current WebView2 handler has returned: what closes a
  // web view or may show system UI does not run inside WebView2's own event. Without it, `work`
  // runs at once.
  std::function<void(std::function<void()> work)> post;
};

class WebViews {
 public:
  virtual ~WebViews() = default;

  // Starts creating the one environment, its user data in `user_data_folder`. `done` is called
  // once, on the main thread: S_OK, or the failure (no WebView2 runtime installed, say).
  virtual void create_environment(const std::wstring& user_data_folder,
                                  std::function<void(HRESULT)> done) = 0;
  // Creates the window's controller inside `parent`, adds the start-up scripts of the label
  // before the first navigation, then navigates to the embedded `page` ("index.html").
  virtual void attach(const std::string& label, HWND parent, const std::string& page,
                      bool transparent) = 0;
  // The window is gone: its controller is closed.
  virtual void detach(const std::string& label) = 0;
  // The parent's client area changed size, or the window was shown or hidden.
  virtual void fit_to_parent(const std::string& label) = 0;
  virtual void set_visible(const std::string& label, bool visible) = 0;
  // The parent moved on the screen: the web view's own popups (a <select>'s list) open where
  // it is now.
  virtual void parent_moved(const std::string& label) = 0;
  // Gives the web view the keyboard focus (after the shell has activated the parent).
  virtual void move_focus(const std::string& label) = 0;

  // The page bridge's primitives that concern the page.
  virtual void evaluate_script(const std::string& label, const SecretString& script,
                               bridge::ScriptKind kind) = 0;
  [[nodiscard]] virtual bool shows_app_page(const std::string& label) = 0;
};

// The web views over the given environment factory. `events` are called on the main thread.
std::unique_ptr<WebViews> make_web_views(CreateEnvironment create, WebViewEvents events);

// The loader's entry point from WebView2Loader.dll beside the program, or an empty function
// when the DLL or its export is missing.
CreateEnvironment load_webview2_loader();

}  // namespace brisko::shell::win32
