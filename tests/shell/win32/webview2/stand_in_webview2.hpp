#pragma once

// A stand-in WebView2 environment of our own, for the web views' tests: the documented
// interfaces of WebView2.h that the web views use, recording what they are asked and raising the
// events a test asks for. Completions are queued, as the runtime's arrive later through the
// message loop: the test runs them with run_pending(). Main thread only.

#include <wrl/client.h>

#include <atomic>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/win32/webview2/web_views.hpp"
#include "webview2_stubs.hpp"

namespace brisko::shell::win32::stand_in {

using Microsoft::WRL::ComPtr;

// IUnknown for the stand-in's objects: counted, answering for the interfaces it is given.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Stub>
class Counted : public Stub {
 public:
  explicit Counted(std::initializer_list<const IID*> iids) : iids_(iids) {}
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    bool known = riid == IID_IUnknown;
    for (const IID* iid : iids_) known = known || riid == *iid;
    if (!known) return E_NOINTERFACE;
    *out = static_cast<Stub*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Counted() = default;

 private:
  std::vector<const IID*> iids_;
  std::atomic<ULONG> references_{1};
};
#pragma GCC diagnostic pop

// A new object of the stand-in, owned by the returned pointer.
template <typename T, typename... Args>
ComPtr<T> make(Args&&... args) {
  ComPtr<T> object;
  object.Attach(new T(std::forward<Args>(args)...));
  return object;
}

// Completions waiting for the message loop: queued for run(), or handed to `post` when a test
// runs a real loop (the shell's post_to_main).
struct Pending {
  std::deque<std::function<void()>> queue;
  std::function<void(std::function<void()>)> post;
  void add(std::function<void()> work) {
    if (post) {
      post(std::move(work));
    } else {
      queue.push_back(std::move(work));
    }
  }
  void run() {
    while (!queue.empty()) {
      auto next = std::move(queue.front());
      queue.pop_front();
      next();
    }
  }
};

class Response final : public Counted<ICoreWebView2WebResourceResponseStub> {
 public:
  Response() : Counted({&IID_ICoreWebView2WebResourceResponse}) {}
  int status = 0;
  std::wstring reason;
  std::wstring headers;
  std::string body;
};

// Every setting the host changed, by name ("AreDevToolsEnabled"), with the value it was given.
class Settings final : public Counted<ICoreWebView2SettingsStub> {
 public:
  Settings()
      : Counted({&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2,
                 &IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4,
                 &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6}) {}
// One override a setting, each recording under its own name.
#define BRISKO_RECORDED_SETTING(name) \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL on) override { return keep(#name, on); }
  BRISKO_RECORDED_SETTING(AreDevToolsEnabled)
  BRISKO_RECORDED_SETTING(AreHostObjectsAllowed)
  BRISKO_RECORDED_SETTING(IsStatusBarEnabled)
  BRISKO_RECORDED_SETTING(IsZoomControlEnabled)
  BRISKO_RECORDED_SETTING(AreDefaultContextMenusEnabled)
  BRISKO_RECORDED_SETTING(AreBrowserAcceleratorKeysEnabled)
  BRISKO_RECORDED_SETTING(IsPasswordAutosaveEnabled)
  BRISKO_RECORDED_SETTING(IsGeneralAutofillEnabled)
  BRISKO_RECORDED_SETTING(IsPinchZoomEnabled)
  BRISKO_RECORDED_SETTING(IsSwipeNavigationEnabled)
#undef BRISKO_RECORDED_SETTING

  std::map<std::string, bool> applied;

 private:
  HRESULT keep(const char* name, BOOL on) {
    applied[name] = on == TRUE;
    return S_OK;
  }
};

// What the runtime's default context menu still holds once the host's handler has run: nothing
// when the host handled the request itself (no menu is shown then).
struct ContextMenu {
  bool handled = false;
  std::vector<std::wstring> items;
};

// What a page of a web view did and was told, in order: "script <n>", "script <n> added",
// "navigate <uri>", "reload".
class WebView final : public Counted<ICoreWebView2Stub> {
 public:
  explicit WebView(Pending& pending)
      : Counted({&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3,
                 &IID_ICoreWebView2_4, &IID_ICoreWebView2_5, &IID_ICoreWebView2_6,
                 &IID_ICoreWebView2_7, &IID_ICoreWebView2_8, &IID_ICoreWebView2_9,
                 &IID_ICoreWebView2_10, &IID_ICoreWebView2_11}),
        pending_(pending) {}

  // ---- what the test does as the page or the runtime
  // A navigation the page starts (a link, a script): whether it went ahead.
  bool page_navigates(const std::wstring& uri);
  // A request the runtime passes on, as its filters match: the host's response, if it gave one.
  ComPtr<Response> request(const std::wstring& uri);
  void page_posts(const std::wstring& source, const std::wstring& json);
  // window.open(uri): whether the host took the request (no web view window is then opened).
  bool page_opens_window(const std::wstring& uri);
  void page_process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  // A right click on the page, where the runtime would offer the menu items `names`.
  ContextMenu page_asks_for_context_menu(bool editable, const std::vector<std::wstring>& names);

  // ---- what the host did
  std::vector<std::string> log;
  std::vector<std::wstring> scripts;
  std::vector<std::wstring> filters;
  std::vector<std::string> posted;  // PostWebMessageAsJson, as UTF-8
  std::wstring source;
  ComPtr<Settings> settings = make<Settings>();

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(
      ICoreWebView2ContextMenuRequestedEventHandler* h, EventRegistrationToken* token) override;

 private:
  Pending& pending_;
  std::vector<ComPtr<ICoreWebView2NavigationStartingEventHandler>> starting_;
  std::vector<ComPtr<ICoreWebView2NavigationCompletedEventHandler>> completed_;
  std::vector<ComPtr<ICoreWebView2NewWindowRequestedEventHandler>> new_window_;
  std::vector<ComPtr<ICoreWebView2WebMessageReceivedEventHandler>> message_;
  std::vector<ComPtr<ICoreWebView2WebResourceRequestedEventHandler>> resource_;
  std::vector<ComPtr<ICoreWebView2ProcessFailedEventHandler>> failed_;
  std::vector<ComPtr<ICoreWebView2ContextMenuRequestedEventHandler>> context_menu_;
};

class Environment;

class ControllerOptions final : public Counted<ICoreWebView2ControllerOptionsStub> {
 public:
  ControllerOptions()
      : Counted({&IID_ICoreWebView2ControllerOptions, &IID_ICoreWebView2ControllerOptions2,
                 &IID_ICoreWebView2ControllerOptions3}) {}
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    background = color;
    return S_OK;
  }
  std::optional<COREWEBVIEW2_COLOR> background;
};

class Controller final : public Counted<ICoreWebView2Controller2Stub> {
 public:
  explicit Controller(Pending& pending)
      : Counted({&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2}),
        webview(make<WebView>(pending)) {}

  // The runtime moves the keyboard focus into or out of the web view.
  void focus(bool in);

  ComPtr<WebView> webview;
  std::optional<bool> visible;
  std::optional<RECT> bounds;
  std::optional<COREWEBVIEW2_COLOR> background;
  // The background it was created with, which its first frame already has.
  std::optional<COREWEBVIEW2_COLOR> created_background;
  int focus_moves = 0;
  int parent_moves = 0;  // NotifyParentWindowPositionChanged
  bool closed = false;

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL on) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT rect) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* h,
                                         EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* h,
                                          EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;

 private:
  std::vector<ComPtr<ICoreWebView2FocusChangedEventHandler>> got_;
  std::vector<ComPtr<ICoreWebView2FocusChangedEventHandler>> lost_;
};

class Environment final : public Counted<ICoreWebView2EnvironmentStub> {
 public:
  explicit Environment(Pending& pending)
      : Counted({&IID_ICoreWebView2Environment, &IID_ICoreWebView2Environment2,
                 &IID_ICoreWebView2Environment3, &IID_ICoreWebView2Environment4,
                 &IID_ICoreWebView2Environment5, &IID_ICoreWebView2Environment6,
                 &IID_ICoreWebView2Environment7, &IID_ICoreWebView2Environment8,
                 &IID_ICoreWebView2Environment9, &IID_ICoreWebView2Environment10}),
        pending_(pending) {}

  // The browser process ends: every web view is closed and told so.
  void browser_process_exits();

  // Every controller asked for, in order, with the window it was asked for.
  std::vector<ComPtr<Controller>> controllers;
  std::vector<HWND> parents;
  int handed_out = 0;                               // how often the factory gave this environment
  ComPtr<ICoreWebView2EnvironmentOptions> options;  // those it was last asked for with
  // The next controller creations fail with `creation_failure`.
  int failing_creations = 0;
  HRESULT creation_failure = E_FAIL;

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override;
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** out) override;
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
      HWND parent, ICoreWebView2ControllerOptions* with,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;

 private:
  Pending& pending_;
};

// The stand-in injected where the loader's CreateCoreWebView2EnvironmentWithOptions would be
// called: it answers with `environment`, or with `failure` (a machine without the runtime).
// `user_data_folder` records the folder it was given.
CreateEnvironment environment_factory(Pending& pending, ComPtr<Environment> environment,
                                      HRESULT failure, std::wstring* user_data_folder);

}  // namespace brisko::shell::win32::stand_in
