/*
 * Implements the WebView2 environment, controller, web view and event-args COM interfaces inside
 * the test process, so shell tests can drive them by hand. Test-side methods such as
 * page_navigates, page_posts, request and page_asks_for_context_menu each build an args object and
 * invoke every handler kept by the matching add_ method, in the order added. They then read back
 * what the handlers set: cancel, handled or a response. Environment creation, controller creation
 * and document-created scripts do not complete inside the call; their completion is handed to a
 * Pending's add. Strings are returned as CoTaskMemAlloc copies, and interfaces with a reference
 * added.
 */
#include "stand_in_webview2.hpp"

#include <cstring>

#include "platform/windows/wide_text.hpp"

namespace brisko::shell::win32::stand_in {

namespace {

// The copy includes the terminating null: for L"ab", 3 × 2 = 6 bytes. The caller frees the result
// with CoTaskMemFree.
LPWSTR task_string(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  std::memcpy(out, text.c_str(), bytes);
  return out;
}

// ComPtr's CopyTo asks for the interface by __uuidof, which mingw-w64 knows only for its own.
template <typename T, typename U>
HRESULT hand_out(const ComPtr<T>& object, U** out) {
  *out = object.Get();
  // A null object still returns S_OK, with *out set to null.
  if (*out != nullptr) (*out)->AddRef();
  return S_OK;
}

// Keeps a reference to the handler for the life of the object, and nothing removes it. The token
// is the handler's 1-based position, so the first one added gets 1.
template <typename Handler>
HRESULT keep(std::vector<ComPtr<Handler>>& handlers, Handler* handler,
             EventRegistrationToken* token) {
  handlers.emplace_back(handler);
  token->value = static_cast<std::int64_t>(handlers.size());
  return S_OK;
}

class NavigationStartingArgs final : public Counted<ICoreWebView2NavigationStartingEventArgsStub> {
 public:
  explicit NavigationStartingArgs(std::wstring uri)
      : Counted({&IID_ICoreWebView2NavigationStartingEventArgs}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = task_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    // Read by page_navigates after every handler has run; any handler's last put decides.
    cancelled = cancel == TRUE;
    return S_OK;
  }
  bool cancelled = false;

 private:
  std::wstring uri_;
};

class NavigationCompletedArgs final
    : public Counted<ICoreWebView2NavigationCompletedEventArgsStub> {
 public:
  NavigationCompletedArgs() : Counted({&IID_ICoreWebView2NavigationCompletedEventArgs}) {}
  // Every navigation in this file completes successfully.
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = TRUE;
    return S_OK;
  }
};

class Request final : public Counted<ICoreWebView2WebResourceRequestStub> {
 public:
  explicit Request(std::wstring uri)
      : Counted({&IID_ICoreWebView2WebResourceRequest}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = task_string(uri_);
    return S_OK;
  }

 private:
  std::wstring uri_;
};

// Carries one Request for the given URI and records any response a handler puts.
class ResourceRequestedArgs final : public Counted<ICoreWebView2WebResourceRequestedEventArgsStub> {
 public:
  explicit ResourceRequestedArgs(std::wstring uri)
      : Counted({&IID_ICoreWebView2WebResourceRequestedEventArgs}),
        request_(make<Request>(std::move(uri))) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    return hand_out(request_, request);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* given) override {
    // The response is taken as this file's Response, as made by
    // Environment::CreateWebResourceResponse.
    response = static_cast<Response*>(given);
    return S_OK;
  }
  ComPtr<Response> response;

 private:
  ComPtr<Request> request_;
};

class MessageArgs final : public Counted<ICoreWebView2WebMessageReceivedEventArgsStub> {
 public:
  // Returns the source and JSON exactly as the test gave them, without checking them.
  MessageArgs(std::wstring source, std::wstring json)
      : Counted({&IID_ICoreWebView2WebMessageReceivedEventArgs}),
        source_(std::move(source)),
        json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = task_string(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    *json = task_string(json_);
    return S_OK;
  }

 private:
  std::wstring source_;
  std::wstring json_;
};

class NewWindowArgs final : public Counted<ICoreWebView2NewWindowRequestedEventArgsStub> {
 public:
  explicit NewWindowArgs(std::wstring uri)
      : Counted({&IID_ICoreWebView2NewWindowRequestedEventArgs}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = task_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL taken) override {
    // page_opens_window returns this after all handlers have run.
    handled = taken == TRUE;
    return S_OK;
  }
  bool handled = false;

 private:
  std::wstring uri_;
};

class ProcessFailedArgs final : public Counted<ICoreWebView2ProcessFailedEventArgsStub> {
 public:
  // Holds the failure kind that page_process_fails was given.
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Counted({&IID_ICoreWebView2ProcessFailedEventArgs}), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class MenuItem final : public Counted<ICoreWebView2ContextMenuItemStub> {
 public:
  explicit MenuItem(std::wstring item_name)
      : Counted({&IID_ICoreWebView2ContextMenuItem}), name(std::move(item_name)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override {
    *out = task_string(name);
    return S_OK;
  }
  // Public so page_asks_for_context_menu can read the names that remain after the handlers ran.
  std::wstring name;
};

class MenuItems final : public Counted<ICoreWebView2ContextMenuItemCollectionStub> {
 public:
  MenuItems() : Counted({&IID_ICoreWebView2ContextMenuItemCollection}) {}
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
    *count = static_cast<UINT32>(items.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                            ICoreWebView2ContextMenuItem** out) override {
    // An index past the end gives E_INVALIDARG and hands out nothing.
    if (index >= items.size()) return E_INVALIDARG;
    return hand_out(items[index], out);
  }
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
    if (index >= items.size()) return E_INVALIDARG;
    // Later items move down one place, so a handler removing by index while counting up must not
    // advance past the gap.
    items.erase(items.begin() + index);
    return S_OK;
  }
  std::vector<ComPtr<MenuItem>> items;
};

class MenuTarget final : public Counted<ICoreWebView2ContextMenuTargetStub> {
 public:
  explicit MenuTarget(bool editable)
      : Counted({&IID_ICoreWebView2ContextMenuTarget}), editable_(editable) {}
  HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* out) override {
    *out = editable_ ? TRUE : FALSE;
    return S_OK;
  }

 private:
  bool editable_;
};

class ContextMenuArgs final : public Counted<ICoreWebView2ContextMenuRequestedEventArgsStub> {
 public:
  // The items object is shared with the caller, so removals made by handlers show up in what
  // page_asks_for_context_menu returns.
  ContextMenuArgs(bool editable, ComPtr<MenuItems> items)
      : Counted({&IID_ICoreWebView2ContextMenuRequestedEventArgs}),
        target_(make<MenuTarget>(editable)),
        items_(std::move(items)) {}
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** out) override {
    return hand_out(items_, out);
  }
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** out) override {
    return hand_out(target_, out);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value == TRUE;
    return S_OK;
  }
  bool handled = false;

 private:
  ComPtr<MenuTarget> target_;
  ComPtr<MenuItems> items_;
};

}  // namespace

// ---------------------------------------------------------------- web view

void WebView::page_process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  auto args = make<ProcessFailedArgs>(kind);
  // Every ProcessFailed handler receives the same args object.
  for (const auto& handler : failed_) handler->Invoke(this, args.Get());
}

HRESULT WebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                   EventRegistrationToken* token) {
  return keep(failed_, h, token);
}

HRESULT WebView::add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* h,
                                          EventRegistrationToken* token) {
  return keep(context_menu_, h, token);
}

ContextMenu WebView::page_asks_for_context_menu(bool editable,
                                                const std::vector<std::wstring>& names) {
  auto items = make<MenuItems>();
  for (const std::wstring& name : names) items->items.push_back(make<MenuItem>(name));
  auto args = make<ContextMenuArgs>(editable, items);
  for (const auto& handler : context_menu_) handler->Invoke(this, args.Get());
  ContextMenu out;
  // When a handler took the menu, the returned item list stays empty. Otherwise it holds the names
  // left after any removals, in their order.
  out.handled = args->handled;
  if (!out.handled) {
    for (const auto& item : items->items) out.items.push_back(item->name);
  }
  return out;
}

HRESULT WebView::Reload() {
  log.emplace_back("reload");
  // With no page loaded yet, Reload only logs; otherwise it runs a full navigation to the current
  // source, which handlers may cancel.
  if (!source.empty()) page_navigates(source);
  return S_OK;
}

bool WebView::page_navigates(const std::wstring& uri) {
  auto args = make<NavigationStartingArgs>(uri);
  for (const auto& handler : starting_) handler->Invoke(this, args.Get());
  // When cancelled, source keeps its old value and NavigationCompleted is not raised.
  if (args->cancelled) return false;
  // Updated before the completed handlers run, so get_Source already reports the new page inside
  // them.
  source = uri;
  auto done = make<NavigationCompletedArgs>();
  for (const auto& handler : completed_) handler->Invoke(this, done.Get());
  return true;
}

ComPtr<Response> WebView::request(const std::wstring& uri) {
  auto args = make<ResourceRequestedArgs>(uri);
  for (const auto& handler : resource_) handler->Invoke(this, args.Get());
  // Null when no handler put a response; otherwise whatever was put last.
  return args->response;
}

void WebView::page_posts(const std::wstring& from, const std::wstring& json) {
  auto args = make<MessageArgs>(from, json);
  for (const auto& handler : message_) handler->Invoke(this, args.Get());
}

bool WebView::page_opens_window(const std::wstring& uri) {
  auto args = make<NewWindowArgs>(uri);
  for (const auto& handler : new_window_) handler->Invoke(this, args.Get());
  return args->handled;
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** out) { return hand_out(settings, out); }

HRESULT WebView::get_Source(LPWSTR* uri) {
  *uri = task_string(source.empty() ? L"about:blank" : source);
  return S_OK;
}

HRESULT WebView::Navigate(LPCWSTR uri) {
  log.push_back("navigate " + platform::windows::to_utf8(uri));
  // Returns S_OK even when a handler cancels; only log and source show the outcome.
  page_navigates(uri);
  return S_OK;
}

HRESULT WebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                        EventRegistrationToken* token) {
  return keep(starting_, h, token);
}

// The stand-in's pages have no frames.
HRESULT WebView::add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* /*h*/,
                                             EventRegistrationToken* token) {
  // The handler is not kept, and every registration gets token 1.
  token->value = 1;
  return S_OK;
}

HRESULT WebView::add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                         EventRegistrationToken* token) {
  return keep(completed_, h, token);
}

HRESULT WebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                        EventRegistrationToken* token) {
  return keep(new_window_, h, token);
}

HRESULT WebView::add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                        EventRegistrationToken* token) {
  return keep(message_, h, token);
}

HRESULT WebView::add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                          EventRegistrationToken* token) {
  return keep(resource_, h, token);
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri,
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  // Only the ALL context is accepted; any other returns E_INVALIDARG and records no filter.
  if (context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL) return E_INVALIDARG;
  filters.emplace_back(uri);
  return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  scripts.emplace_back(script);
  // Scripts are numbered from 1 by position. The log shows "script n" now and "script n added"
  // only when the queued completion runs.
  const std::string n = std::to_string(scripts.size());
  log.push_back("script " + n);
  // Holding a reference keeps the completion handler alive until the queued work invokes it, after
  // this call has returned.
  ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> keep_handler(handler);
  pending_.add([this, n, keep_handler] {
    log.push_back("script " + n + " added");
    keep_handler->Invoke(S_OK, L"id");
  });
  return S_OK;
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
  // Posted messages are kept as UTF-8 for the test to read.
  posted.push_back(platform::windows::to_utf8(json));
  return S_OK;
}

// ---------------------------------------------------------------- controller

void Controller::focus(bool in) {
  // true raises GotFocus and false raises LostFocus, each with null args.
  for (const auto& handler : in ? got_ : lost_) handler->Invoke(this, nullptr);
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** out) { return hand_out(webview, out); }

HRESULT Controller::put_IsVisible(BOOL on) {
  visible = on == TRUE;
  return S_OK;
}

HRESULT Controller::put_Bounds(RECT rect) {
  bounds = rect;
  return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON /*reason*/) {
  ++focus_moves;
  return S_OK;
}

HRESULT Controller::add_GotFocus(ICoreWebView2FocusChangedEventHandler* h,
                                 EventRegistrationToken* token) {
  return keep(got_, h, token);
}

HRESULT Controller::add_LostFocus(ICoreWebView2FocusChangedEventHandler* h,
                                  EventRegistrationToken* token) {
  return keep(lost_, h, token);
}

// Only marks the controller closed; its handlers stay registered.
HRESULT Controller::Close() {
  closed = true;
  return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() {
  ++parent_moves;
  return S_OK;
}

HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) {
  background = color;
  return S_OK;
}

// ---------------------------------------------------------------- environment

void Environment::browser_process_exits() {
  // Closed controllers are skipped, and each open one is marked closed before its web view reports
  // BROWSER_PROCESS_EXITED. A second call therefore raises nothing.
  for (const auto& controller : controllers) {
    if (controller->closed) continue;
    controller->closed = true;
    controller->webview->page_process_fails(
        COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  }
}

HRESULT Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> keep_failed(handler);
  // failing_creations counts down. With 2, the first two creations complete with creation_failure
  // and a null controller and record no controller or parent, and the third succeeds. The call
  // itself returns S_OK either way.
  if (failing_creations > 0) {
    --failing_creations;
    const HRESULT failure = creation_failure;
    pending_.add([keep_failed, failure] { keep_failed->Invoke(failure, nullptr); });
    return S_OK;
  }
  auto controller = make<Controller>(pending_);
  // The controller and its parent are recorded at once, before the queued completion hands the
  // controller out.
  controllers.push_back(controller);
  parents.push_back(parent);
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> keep_handler(handler);
  pending_.add([controller, keep_handler] { keep_handler->Invoke(S_OK, controller.Get()); });
  return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                               LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** out) {
  auto response = make<Response>();
  response->status = status;
  response->reason = reason;
  response->headers = headers;
  if (content != nullptr) {
    // Rewinds first, so the body holds the whole stream even when its position was at the end.
    // Null content gives an empty body.
    content->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    char chunk[4096];
    ULONG read = 0;
    while (SUCCEEDED(content->Read(chunk, sizeof chunk, &read)) && read > 0) {
      response->body.append(chunk, read);
    }
  }
  return hand_out(response, out);
}

HRESULT Environment::CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** out) {
  return hand_out(make<ControllerOptions>(), out);
}

HRESULT Environment::CreateCoreWebView2ControllerWithOptions(
    HWND parent, ICoreWebView2ControllerOptions* with,
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  const std::size_t before = controllers.size();
  const HRESULT asked = CreateCoreWebView2Controller(parent, handler);
  // The background is copied only when a controller was really created, not on a counted failure,
  // and only when options were given.
  if (controllers.size() > before && with != nullptr) {
    controllers.back()->created_background = static_cast<ControllerOptions*>(with)->background;
  }
  return asked;
}

CreateEnvironment environment_factory(Pending& pending, ComPtr<Environment> environment,
                                      HRESULT failure, std::wstring* user_data_folder) {
  // The returned callable takes the place of the environment-creation function. It records the
  // user data folder, counts hand-outs and keeps the options. It always returns S_OK and queues
  // the completion, which gets a null environment when failure is a failing HRESULT. pending is
  // captured by reference, so it must outlive the callable.
  return [&pending, environment, failure, user_data_folder](
             PCWSTR /*browser_folder*/, PCWSTR folder, ICoreWebView2EnvironmentOptions* asked_with,
             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) -> HRESULT {
    if (user_data_folder != nullptr) *user_data_folder = folder;
    if (environment) {
      ++environment->handed_out;
      environment->options = asked_with;
    }
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> keep_handler(completed);
    pending.add([environment, failure, keep_handler] {
      keep_handler->Invoke(failure, SUCCEEDED(failure) ? environment.Get() : nullptr);
    });
    return S_OK;
  };
}

}  // namespace brisko::shell::win32::stand_in
