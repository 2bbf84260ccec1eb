// The web views over WebView2: the one environment, a controller per window, the embedded pages
// served under the application origin, and the page protocol over the web message channel.

#include "shell/win32/webview2/web_views.hpp"

#include <WebView2.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <cstdio>
#include <map>
#include <vector>

#include "manifest/embedded_assets.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/bridge/posted_messages.hpp"
#include "shell/win32/webview2/app_origin.hpp"
#include "shell/win32/webview2/browser_features.hpp"
#include "shell/win32/webview2/com_callback.hpp"
#include "shell/win32/webview2/environment_options.hpp"
#include "shell/win32/webview2/process_failure_recovery.hpp"

namespace brisko::shell::win32 {

namespace {

using Microsoft::WRL::ComPtr;

// A string WebView2 allocated for us: freed with CoTaskMemFree, wiped first when it may have
// held a secret (a page's message).
class TaskString {
 public:
  TaskString() = default;
  TaskString(const TaskString&) = delete;
  TaskString& operator=(const TaskString&) = delete;
  // Only the characters up to the first null are wiped, which is the whole string the runtime
  // returned.
  ~TaskString() {
    if (text_ == nullptr) return;
    // wcslen counts characters, so for "ab" 2 * sizeof(wchar_t) = 4 bytes are zeroed, not
    // including the terminator.
    if (wipe_) secure_zero(text_, wcslen(text_) * sizeof(wchar_t));
    CoTaskMemFree(text_);
  }

  // Handed to a single getter call as its out parameter; the destructor frees only the pointer
  // stored last.
  LPWSTR* out() { return &text_; }
  void wipe_on_release() { wipe_ = true; }
  [[nodiscard]] std::wstring_view view() const {
    // Null, from a getter that failed or returned nothing, reads as an empty view, which
    // is_app_uri rejects.
    return text_ == nullptr ? std::wstring_view() : std::wstring_view(text_);
  }

 private:
  LPWSTR text_ = nullptr;
  bool wipe_ = false;
};

// UTF-16 of text that may hold a secret, in a buffer wiped when it goes.
class WipedWide {
 public:
  explicit WipedWide(std::string_view utf8) {
    // The first conversion only measures the result; it is skipped for empty input, since
    // MultiByteToWideChar fails on a zero length.
    const int size = utf8.empty() ? 0
                                  : MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                                        static_cast<int>(utf8.size()), nullptr, 0);
    // One extra character for the terminator: "hé" measures 2 and the buffer holds 3. A failed
    // measure (0) leaves just the terminator, an empty string.
    wide_.assign(static_cast<std::size_t>(size) + 1, L'\0');
    if (size > 0) {
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide_.data(),
                          size);
    }
  }
  WipedWide(const WipedWide&) = delete;
  WipedWide& operator=(const WipedWide&) = delete;
  // The whole buffer, terminator included, is zeroed before the vector frees it.
  ~WipedWide() { secure_zero(wide_.data(), wide_.size() * sizeof(wchar_t)); }

  [[nodiscard]] const wchar_t* c_str() const { return wide_.data(); }

 private:
  std::vector<wchar_t> wide_;
};

SecretString secret_utf8(std::wstring_view wide) {
  SecretString out;
  if (wide.empty()) return out;
  // Measures first, then converts straight into the SecretString, so the UTF-8 text never passes
  // through an ordinary std::string.
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  // Empty input or a failed conversion gives an empty SecretString.
  if (size <= 0) return out;
  out.resize(static_cast<std::size_t>(size));
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.mutable_data(),
                      size, nullptr, nullptr);
  return out;
}

std::wstring response_headers(std::string_view content_type) {
  std::wstring headers = L"Content-Type: ";
  // Each byte is widened on its own, which is correct only for ASCII content types.
  for (const char c : content_type) headers.push_back(static_cast<wchar_t>(c));
  // The pages are part of the program: a new program version brings new ones.
  headers += L"\r\nCache-Control: no-store";
  return headers;
}

// Keeps one View per label in views_. Callbacks capture the label, the attachment number and the
// shared alive_ flag rather than a View pointer, so a detach, a re-attach under the same label, or
// the destruction of this object turns late callbacks into no-ops.
class WebViewsOverWebView2 final : public WebViews {
 public:
  WebViewsOverWebView2(CreateEnvironment create, WebViewEvents events)
      : create_(std::move(create)), events_(std::move(events)) {}
  WebViewsOverWebView2(const WebViewsOverWebView2&) = delete;
  WebViewsOverWebView2& operator=(const WebViewsOverWebView2&) = delete;
  ~WebViewsOverWebView2() override {
    *alive_ = false;
    for (auto& entry : views_) {
      // Each controller is closed before views_ and its ComPtrs are destroyed with the object.
      if (entry.second->controller) entry.second->controller->Close();
    }
  }

  void create_environment(const std::wstring& user_data_folder,
                          std::function<void(HRESULT)> done) override;
  void attach(const std::string& label, HWND parent, const std::string& page,
              bool transparent) override;
  void detach(const std::string& label) override;
  void fit_to_parent(const std::string& label) override;
  void set_visible(const std::string& label, bool visible) override;
  void parent_moved(const std::string& label) override;
  void move_focus(const std::string& label) override;
  void evaluate_script(const std::string& label, const SecretString& script,
                       bridge::ScriptKind kind) override;
  [[nodiscard]] bool shows_app_page(const std::string& label) override;

 private:
  struct View {
    std::string label;
    std::uint64_t attachment = 0;  // tells a window from one attached later under its label
    HWND parent = nullptr;
    std::string page;
    bool transparent = false;
    // Kept so a controller created later starts with the window's last requested visibility.
    bool visible = true;
    // Set by move_focus before a controller exists and consumed by controller_created.
    bool focus_wanted = false;
    int unresponsive_reports = 0;                  // since the page last loaded
    int creation_attempts = 0;                     // of its controller, failed in a row
    bool creating = false;                         // its controller is on its way
    ComPtr<ICoreWebView2Environment> environment;  // the one its controller came from
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webview;
  };

  // The view a callback was made for, if it is still attached.
  View* find(const std::string& label, std::uint64_t attachment) {
    const auto it = views_.find(label);
    // A matching label with another attachment number is a newer window under the same label and
    // counts as gone.
    return it == views_.end() || it->second->attachment != attachment ? nullptr : it->second.get();
  }
  View* find(const std::string& label) {
    const auto it = views_.find(label);
    return it == views_.end() ? nullptr : it->second.get();
  }

  // Runs `fn` with the still attached view, or not at all.
  template <typename Fn>
  auto on_view(const View& view, Fn fn) {
    // Only copies are captured (label, attachment, the alive_ pointer), never the View, which may
    // be erased before the runtime calls back.
    return [this, alive = alive_, label = view.label, attachment = view.attachment,
            fn = std::move(fn)](auto... args) -> HRESULT {
      // Checked before find, because after destruction `this` no longer points to a live object.
      if (!*alive) return S_OK;
      View* target = find(label, attachment);
      if (target == nullptr) return S_OK;
      return fn(*target, args...);
    };
  }

  void start_environment(std::function<void(HRESULT)> done);
  void renew_environment();
  void close_controller(View& view);
  void create_controller(View& view);
  HRESULT ask_for_controller(const View& view,
                             ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* completed);
  void controller_failed(View& view, HRESULT failure);
  void controller_created(View& view, ICoreWebView2Controller* controller);
  void process_failed(View& view, COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void post(std::function<void()> work);
  void listen(View& view);
  void add_scripts_then_navigate(View& view);
  static void serve_asset(const View& view, ICoreWebView2WebResourceRequestedEventArgs* args);
  void message_received(const View& view, ICoreWebView2WebMessageReceivedEventArgs* args);
  static void fit(const View& view);

  CreateEnvironment create_;
  WebViewEvents events_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::wstring user_data_folder_;
  ComPtr<ICoreWebView2Environment> environment_;
  bool renewing_ = false;  // a new environment is on its way
  std::map<std::string, std::unique_ptr<View>> views_;
  std::uint64_t next_attachment_ = 1;
};

void WebViewsOverWebView2::create_environment(const std::wstring& user_data_folder,
                                              std::function<void(HRESULT)> done) {
  user_data_folder_ = user_data_folder;
  start_environment(std::move(done));
}

void WebViewsOverWebView2::start_environment(std::function<void(HRESULT)> done) {
  // done runs at most once: the completion handler and the synchronous failure path share it, and
  // the first call empties it.
  auto once = std::make_shared<std::function<void(HRESULT)>>(std::move(done));
  const auto finish = [once](HRESULT result) {
    if (!*once) return;
    auto call = std::move(*once);
    *once = nullptr;
    call(result);
  };
  if (!create_) {
    // Without a create function the request fails at once with ERROR_MOD_NOT_FOUND, and no handler
    // is made.
    finish(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    return;
  }
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> completed;
  completed.Attach(callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [this, alive = alive_, finish](HRESULT result, ICoreWebView2Environment* environment) {
        if (!*alive) return S_OK;
        // A success that brings no environment is treated as a failure (E_POINTER).
        if (SUCCEEDED(result) && environment == nullptr) result = E_POINTER;
        if (SUCCEEDED(result)) {
          environment_ = environment;
          // Windows attached while the environment was on its way get their controllers now.
          for (auto& entry : views_) create_controller(*entry.second);
        }
        finish(result);
        return S_OK;
      }));
  const HRESULT started = create_(nullptr, user_data_folder_.c_str(),
                                  make_environment_options().Get(), completed.Get());
  // A synchronous failure is reported here; once keeps a later completion from reporting a second
  // time.
  if (FAILED(started)) finish(started);
}

// A new environment, with a controller for each window that has none: the runtime may have been
// updated, repaired or ended meanwhile, and the old environment's browser process is gone.
void WebViewsOverWebView2::renew_environment() {
  // renewing_ merges several requests, such as one per failing controller, into one new
  // environment.
  if (renewing_) return;
  renewing_ = true;
  // Reset first, so attach and create_controller wait for the new environment instead of using the
  // dead one.
  environment_.Reset();
  start_environment([this, alive = alive_](HRESULT result) {
    if (!*alive) return;
    renewing_ = false;
    // On success the completion handler has already asked for a controller for each view; only a
    // failure is reported, and only to windows still without one.
    if (SUCCEEDED(result)) return;
    for (auto& entry : views_) {
      if (!entry.second->controller && events_.web_view_failed) {
        events_.web_view_failed(entry.first, result);
      }
    }
  });
}

void WebViewsOverWebView2::close_controller(View& view) {
  if (view.controller) view.controller->Close();
  view.controller.Reset();
  view.webview.Reset();
  // With no environment the view belongs to none, so serve_asset answers nothing for it and the
  // view is not closed again by another renewal.
  view.environment.Reset();
  // The next page starts counting unresponsive reports from zero.
  view.unresponsive_reports = 0;
}

void WebViewsOverWebView2::post(std::function<void()> work) {
  // Without a post hook the work runs at once, inside the caller's handler.
  if (events_.post) {
    events_.post(std::move(work));
  } else {
    work();
  }
}

void WebViewsOverWebView2::attach(const std::string& label, HWND parent, const std::string& page,
                                  bool transparent) {
  // An existing view under the label is closed first; its pending callbacks then fail find because
  // the new view gets a new attachment number.
  detach(label);
  auto view = std::make_unique<View>();
  view->label = label;
  view->attachment = next_attachment_++;
  view->parent = parent;
  view->page = page;
  view->transparent = transparent;
  View& added = *view;
  // The View lives on the heap, so the reference stays valid while the map changes.
  views_.emplace(label, std::move(view));
  // Without an environment the controller is asked for when one arrives, in start_environment's
  // completion handler.
  if (environment_) create_controller(added);
}

void WebViewsOverWebView2::create_controller(View& view) {
  // Guards against a second request: create_controller runs from attach and again for every view
  // on each environment completion.
  if (view.controller || view.creating || !environment_) return;
  // Records the environment the controller comes from, so process_failed can close every
  // controller of that environment.
  view.environment = environment_;
  view.creating = true;
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> completed;
  completed.Attach(callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [this, alive = alive_, label = view.label, attachment = view.attachment](
          HRESULT result, ICoreWebView2Controller* controller) {
        if (!*alive) return S_OK;
        View* target = find(label, attachment);
        // creating is cleared before the checks, so a view whose request failed can be asked for
        // again.
        if (target != nullptr) target->creating = false;
        if (target == nullptr || target->controller) {
          // The window went before its web view was ready.
          if (controller != nullptr) controller->Close();
          return S_OK;
        }
        if (FAILED(result) || controller == nullptr) {
          controller_failed(*target, FAILED(result) ? result : E_POINTER);
          return S_OK;
        }
        // A success resets the count of failed attempts in a row.
        target->creation_attempts = 0;
        controller_created(*target, controller);
        return S_OK;
      }));
  // A request that fails synchronously is handled like a failed completion, with creating cleared
  // first.
  if (const HRESULT asked = ask_for_controller(view, completed.Get()); FAILED(asked)) {
    view.creating = false;
    controller_failed(view, asked);
  }
}

// A transparent window's web view is transparent from its first frame on: given later, the
// background shows white for a moment first. A runtime older than the options sets it later.
HRESULT WebViewsOverWebView2::ask_for_controller(
    const View& view, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* completed) {
  ComPtr<ICoreWebView2Environment10> environment10;
  ComPtr<ICoreWebView2ControllerOptions> options;
  ComPtr<ICoreWebView2ControllerOptions3> options3;
  // Any failing step of this chain, or an opaque window, falls back to the plain call;
  // controller_created then sets the transparent background afterwards.
  if (view.transparent &&
      SUCCEEDED(
          environment_->QueryInterface(IID_ICoreWebView2Environment10,
                                       reinterpret_cast<void**>(environment10.GetAddressOf()))) &&
      SUCCEEDED(environment10->CreateCoreWebView2ControllerOptions(&options)) && options &&
      SUCCEEDED(options->QueryInterface(IID_ICoreWebView2ControllerOptions3,
                                        reinterpret_cast<void**>(options3.GetAddressOf()))) &&
      SUCCEEDED(options3->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0}))) {
    return environment10->CreateCoreWebView2ControllerWithOptions(view.parent, options.Get(),
                                                                  completed);
  }
  return environment_->CreateCoreWebView2Controller(view.parent, completed);
}

void WebViewsOverWebView2::controller_failed(View& view, HRESULT failure) {
  view.environment.Reset();
  // The count goes up before the check: with kControllerCreationAttempts at 3, failures 1 and 2
  // lead to a new environment and the third is reported. ERROR_INVALID_STATE and E_ABORT are
  // reported on the first failure.
  if (retries_controller_creation(failure, ++view.creation_attempts)) {
    // Posted, so the renewal runs after the completion handler returns; the new environment's
    // completion then asks for this view's controller again.
    post([this, alive = alive_] {
      if (*alive) renew_environment();
    });
    return;
  }
  std::fputs("brisko: a window's web view could not be created\n", stderr);
  // Reset, so a later environment starts this view's attempts from zero.
  view.creation_attempts = 0;
  if (events_.web_view_failed) events_.web_view_failed(view.label, failure);
}

void WebViewsOverWebView2::controller_created(View& view, ICoreWebView2Controller* controller) {
  view.controller = controller;
  // A controller without a web view is closed and the view left without one; no failure event is
  // sent.
  if (FAILED(controller->get_CoreWebView2(&view.webview)) || !view.webview) {
    std::fputs("brisko: a window's web view could not be created\n", stderr);
    controller->Close();
    view.controller.Reset();
    return;
  }
  // Bounds and visibility come first, then settings and handlers, then navigation: the resource
  // filter must be in place before the first page is requested.
  fit(view);
  controller->put_IsVisible(view.visible ? TRUE : FALSE);
  if (view.transparent) {
    // Where the page paints nothing the window shows through (the overlay's rounded panel).
    ComPtr<ICoreWebView2Controller2> controller2;
    if (SUCCEEDED(controller->QueryInterface(
            IID_ICoreWebView2Controller2, reinterpret_cast<void**>(controller2.GetAddressOf())))) {
      controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
    }
  }
  turn_off_browser_features(view.webview.Get());
  listen(view);
  add_scripts_then_navigate(view);
  if (view.focus_wanted) {
    view.focus_wanted = false;
    controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
}

void WebViewsOverWebView2::listen(View& view) {
  ICoreWebView2* webview = view.webview.Get();
  // One token serves every registration, since none is ever removed; the handlers stay until the
  // controller is closed.
  EventRegistrationToken token{};
  // Without the filter WebResourceRequested would not be raised for the origin's requests.
  webview->AddWebResourceRequestedFilter(std::wstring(kAppOriginFilter).c_str(),
                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> requested;
  requested.Attach(callback<ICoreWebView2WebResourceRequestedEventHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      on_view(view, [](View& target, ICoreWebView2* /*sender*/,
                       ICoreWebView2WebResourceRequestedEventArgs* args) {
        serve_asset(target, args);
        return S_OK;
      })));
  webview->add_WebResourceRequested(requested.Get(), &token);

  // Only the program's own pages ever load: every navigation away from the origin is cancelled.
  ComPtr<ICoreWebView2NavigationStartingEventHandler> starting;
  starting.Attach(callback<ICoreWebView2NavigationStartingEventHandler>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      on_view(view, [this](View& target, ICoreWebView2* /*sender*/,
                           ICoreWebView2NavigationStartingEventArgs* args) {
        TaskString uri;
        // A URI that cannot be read is treated as foreign and the navigation cancelled.
        if (FAILED(args->get_Uri(uri.out())) || !is_app_uri(uri.view())) {
          args->put_Cancel(TRUE);
          return S_OK;
        }
        if (events_.page_started) events_.page_started(target.label);
        return S_OK;
      })));
  webview->add_NavigationStarting(starting.Get(), &token);

  ComPtr<ICoreWebView2NavigationStartingEventHandler> frame_starting;
  // Frames need nothing of the view, so this handler captures nothing and needs no on_view guard.
  frame_starting.Attach(callback<ICoreWebView2NavigationStartingEventHandler>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [](ICoreWebView2* /*sender*/, ICoreWebView2NavigationStartingEventArgs* args) {
        TaskString uri;
        if (FAILED(args->get_Uri(uri.out())) || !is_app_uri(uri.view())) args->put_Cancel(TRUE);
        return S_OK;
      }));
  webview->add_FrameNavigationStarting(frame_starting.Get(), &token);

  ComPtr<ICoreWebView2NavigationCompletedEventHandler> completed;
  completed.Attach(callback<ICoreWebView2NavigationCompletedEventHandler>(
      IID_ICoreWebView2NavigationCompletedEventHandler,
      on_view(view, [this](View& target, ICoreWebView2* /*sender*/,
                           ICoreWebView2NavigationCompletedEventArgs* args) {
        BOOL success = FALSE;
        // A failed navigation neither resets the unresponsive count nor reports a load.
        if (FAILED(args->get_IsSuccess(&success)) || success != TRUE) return S_OK;
        target.unresponsive_reports = 0;
        if (events_.page_loaded) events_.page_loaded(target.label);
        return S_OK;
      })));
  webview->add_NavigationCompleted(completed.Get(), &token);

  // A page never gets a web view window of its own; the shell decides whether the URL opener
  // takes the URL.
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> new_window;
  new_window.Attach(callback<ICoreWebView2NewWindowRequestedEventHandler>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      on_view(view, [this](View& target, ICoreWebView2* /*sender*/,
                           ICoreWebView2NewWindowRequestedEventArgs* args) {
        // Handled comes first, so the runtime never opens its own window, even when the URI cannot
        // be read or no handler is set.
        args->put_Handled(TRUE);
        TaskString uri;
        if (SUCCEEDED(args->get_Uri(uri.out())) && events_.new_window_requested) {
          events_.new_window_requested(target.label, platform::windows::to_utf8(uri.view()));
        }
        return S_OK;
      })));
  webview->add_NewWindowRequested(new_window.Get(), &token);

  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> message;
  message.Attach(callback<ICoreWebView2WebMessageReceivedEventHandler>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      on_view(view, [this](View& target, ICoreWebView2* /*sender*/,
                           ICoreWebView2WebMessageReceivedEventArgs* args) {
        message_received(target, args);
        return S_OK;
      })));
  webview->add_WebMessageReceived(message.Get(), &token);

  // A page whose processes failed comes back, so its window does not stay blank; its navigation
  // tells the bridge that the calls of the page before are for nobody.
  ComPtr<ICoreWebView2ProcessFailedEventHandler> failed;
  failed.Attach(callback<ICoreWebView2ProcessFailedEventHandler>(
      IID_ICoreWebView2ProcessFailedEventHandler,
      on_view(view, [this](View& target, ICoreWebView2* /*sender*/,
                           ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) process_failed(target, kind);
        return S_OK;
      })));
  webview->add_ProcessFailed(failed.Get(), &token);

  // One lambda serves both events; `focused` tells which of the two it is registered for.
  for (const bool focused : {true, false}) {
    ComPtr<ICoreWebView2FocusChangedEventHandler> focus;
    focus.Attach(callback<ICoreWebView2FocusChangedEventHandler>(
        IID_ICoreWebView2FocusChangedEventHandler,
        on_view(view, [this, focused](View& target, ICoreWebView2Controller* /*sender*/,
                                      IUnknown* /*args*/) {
          if (events_.focus_changed) events_.focus_changed(target.label, focused);
          return S_OK;
        })));
    if (focused) {
      view.controller->add_GotFocus(focus.Get(), &token);
    } else {
      view.controller->add_LostFocus(focus.Get(), &token);
    }
  }
}

void WebViewsOverWebView2::process_failed(View& view, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  if (!view.webview) return;  // closed with its browser process already
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
    // Only unresponsive reports are counted; with kUnresponsiveReportsBeforeReload at 3 the third
    // report in a row reloads and resets the count.
    ++view.unresponsive_reports;
  }
  switch (recovery_for(kind, view.unresponsive_reports)) {
    case Recovery::kNone:
      return;
    case Recovery::kReloadPage:
      view.unresponsive_reports = 0;
      view.webview->Reload();
      return;
    case Recovery::kRenewEnvironment:
      std::fputs("brisko: the WebView2 runtime's browser process ended; starting it again\n",
                 stderr);
      // Every web view of the environment is closed now: each is made anew, outside the
      // handler of the one that reported it.
      for (auto& entry : views_) {
        // Comparing environments leaves alone views whose controllers already come from a newer
        // environment.
        if (entry.second->environment == view.environment) close_controller(*entry.second);
      }
      post([this, alive = alive_] {
        if (*alive) renew_environment();
      });
      return;
  }
}

// The bridge's scripts are in place before the page's own scripts run: the first navigation
// waits until WebView2 has taken every one of them.
void WebViewsOverWebView2::add_scripts_then_navigate(View& view) {
  const std::vector<std::string> scripts = bridge::page_startup_scripts(view.label);
  // A shared countdown of scripts not yet confirmed; whichever completion or synchronous failure
  // brings it to zero navigates. With three scripts, the third answer starts the page.
  auto waiting = std::make_shared<std::size_t>(scripts.size());
  const auto navigate = [](View& target) {
    target.webview->Navigate(app_page_uri(target.page).c_str());
  };
  for (const std::string& source : scripts) {
    const std::optional<std::wstring> wide = platform::windows::to_wide(source);
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> added;
    added.Attach(callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        on_view(view, [waiting, navigate](View& target, HRESULT result, LPCWSTR /*id*/) {
          if (FAILED(result)) std::fputs("brisko: a page script could not be added\n", stderr);
          if (--*waiting == 0) navigate(target);
          return S_OK;
        })));
    if (!wide ||
        FAILED(view.webview->AddScriptToExecuteOnDocumentCreated(wide->c_str(), added.Get()))) {
      std::fputs("brisko: a page script could not be added\n", stderr);
      if (--*waiting == 0) navigate(view);
    }
  }
  // With no scripts no completion will come, so the page is started here.
  if (scripts.empty()) navigate(view);
}

void WebViewsOverWebView2::serve_asset(const View& view,
                                       ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  TaskString uri;
  // A request whose URI cannot be read is left unanswered.
  if (FAILED(args->get_Request(&request)) || !request || FAILED(request->get_Uri(uri.out()))) {
    return;
  }
  // A view between controllers has no environment to create a response with.
  if (!view.environment) return;
  const std::optional<std::string> key = asset_key_of(uri.view());
  // A non-ASCII path or a key with no embedded asset gets the 404.
  const std::optional<std::string> asset = key ? manifest::find_asset(*key) : std::nullopt;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (asset) {
    ComPtr<IStream> content;
    // The asset's bytes become the response body as an in-memory stream.
    content.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->data()),
                                     static_cast<UINT>(asset->size())));
    if (!content) return;
    view.environment->CreateWebResourceResponse(
        content.Get(), 200, L"OK", response_headers(manifest::content_type_for(*key)).c_str(),
        &response);
  } else {
    view.environment->CreateWebResourceResponse(nullptr, 404, L"Not Found",
                                                response_headers("text/plain").c_str(), &response);
  }
  // If CreateWebResourceResponse failed, response stays null and the request is left unanswered.
  if (response) args->put_Response(response.Get());
}

// Only messages of the program's own pages are taken: one from any other source is dropped
// unanswered.
void WebViewsOverWebView2::message_received(const View& view,
                                            ICoreWebView2WebMessageReceivedEventArgs* args) {
  TaskString source;
  // The source is checked before the body is read, so foreign messages never reach the decoder.
  if (FAILED(args->get_Source(source.out())) || !is_app_uri(source.view())) return;
  TaskString json;
  // The JSON may carry a secret, so its buffer is wiped before it is freed; the UTF-8 copy lives
  // only in a SecretString.
  json.wipe_on_release();
  if (FAILED(args->get_WebMessageAsJson(json.out()))) return;
  std::optional<bridge::PageMessage> message =
      bridge::decode_posted_message(secret_utf8(json.view()).view());
  if (!message || !events_.message) return;
  // Set only here, after the source check above.
  message->from_app_origin = true;
  events_.message(view.label, std::move(*message));
}

void WebViewsOverWebView2::fit(const View& view) {
  RECT bounds{};
  // The web view always fills the parent's whole client area.
  GetClientRect(view.parent, &bounds);
  view.controller->put_Bounds(bounds);
}

void WebViewsOverWebView2::detach(const std::string& label) {
  const auto it = views_.find(label);
  if (it == views_.end()) return;
  // Closed before erasing; callbacks still queued find no view with this attachment and do
  // nothing.
  if (it->second->controller) it->second->controller->Close();
  views_.erase(it);
}

void WebViewsOverWebView2::fit_to_parent(const std::string& label) {
  if (View* view = find(label); view != nullptr && view->controller) fit(*view);
}

void WebViewsOverWebView2::set_visible(const std::string& label, bool visible) {
  View* view = find(label);
  if (view == nullptr) return;
  view->visible = visible;
  if (view->controller) view->controller->put_IsVisible(visible ? TRUE : FALSE);
}

void WebViewsOverWebView2::parent_moved(const std::string& label) {
  if (View* view = find(label); view != nullptr && view->controller) {
    view->controller->NotifyParentWindowPositionChanged();
  }
}

void WebViewsOverWebView2::move_focus(const std::string& label) {
  View* view = find(label);
  if (view == nullptr) return;
  if (view->controller) {
    view->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  } else {
    // Focus asked for before the controller exists is applied once controller_created runs.
    view->focus_wanted = true;
  }
}

// The page's scripts may not evaluate text, so a script of the bridge reaches the page as the
// message that carries it (posted_messages.hpp), applied by core.js. A reply may hold a copied
// secret: every buffer it passes through is wiped, and a failure is told without its text.
void WebViewsOverWebView2::evaluate_script(const std::string& label, const SecretString& script,
                                           bridge::ScriptKind kind) {
  View* view = find(label);
  // Without a web view the script is dropped, not queued.
  if (view == nullptr || !view->webview) return;
  const std::optional<SecretString> message = bridge::posted_message_for_script(script);
  // Only scripts the bridge can turn into a posted message are sent.
  if (!message) {
    std::fputs("brisko: a script for a page is not one the bridge sends\n", stderr);
    return;
  }
  // The UTF-16 copy lives only until this function returns and is wiped then.
  const WipedWide wide(message->view());
  // A failure is logged for replies only, and never with the message's text.
  if (FAILED(view->webview->PostWebMessageAsJson(wide.c_str())) &&
      kind == bridge::ScriptKind::kReply) {
    std::fputs("brisko: a reply did not reach its page\n", stderr);
  }
}

bool WebViewsOverWebView2::shows_app_page(const std::string& label) {
  View* view = find(label);
  if (view == nullptr || !view->webview) return false;
  TaskString source;
  // Source is the web view's current URI; a failed read counts as not showing the app page.
  return SUCCEEDED(view->webview->get_Source(source.out())) && is_app_uri(source.view());
}

}  // namespace

std::unique_ptr<WebViews> make_web_views(CreateEnvironment create, WebViewEvents events) {
  // The implementation class sits in an anonymous namespace, so this factory is the only way to
  // make one.
  return std::make_unique<WebViewsOverWebView2>(std::move(create), std::move(events));
}

}  // namespace brisko::shell::win32
