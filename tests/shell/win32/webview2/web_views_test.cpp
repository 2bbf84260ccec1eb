// The web views over a stand-in WebView2 environment, with the shared page bridge behind them:
// the pages served from the embedded assets, the bridge's scripts in place before the first
// navigation, calls and their replies, events, foreign pages, focus and a machine without the
// runtime.

#include "shell/win32/webview2/web_views.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "manifest/embedded_assets.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "stand_in_webview2.hpp"

namespace brisko::shell::win32 {
namespace {

using stand_in::ComPtr;

// What the bridge needs of a shell, beyond the web views: posts run when the test says.
class TestHost final : public bridge::PageHost {
 public:
  // Keeps a reference, so the Pending it is given must outlive the host; the fixture declares
  // pending_ before host_ for that reason.
  explicit TestHost(stand_in::Pending& pending) : pending_(pending) {}
  // Stays null until SetUp has made the web views; evaluate_script and shows_app_page dereference
  // it, so the bridge must not call them before then.
  WebViews* views = nullptr;

  void evaluate_script(const std::string& label, const SecretString& script,
                       bridge::ScriptKind kind) override {
    views->evaluate_script(label, script, kind);
  }
  bool shows_app_page(const std::string& label) override { return views->shows_app_page(label); }
  // Always pushes onto the queue and never goes through Pending::post, so the bridge's posted work
  // runs only when the test calls pending_.run().
  void post_message(std::function<void()> work) override {
    pending_.queue.push_back(std::move(work));
  }
  void show_window(const std::string& /*label*/) override {}
  void hide_window(const std::string& /*label*/) override {}
  void focus_window(const std::string& /*label*/) override {}
  // The window answers below are fixed: always visible, never focused, scale 1, an empty size. The
  // bridge tests here never depend on real window state.
  bool window_visible(const std::string& /*label*/) override { return true; }
  bool window_focused(const std::string& /*label*/) override { return false; }
  int scale_factor(const std::string& /*label*/) override { return 1; }
  bridge::PixelSize inner_size(const std::string& /*label*/) override { return {}; }
  void set_inner_size(const std::string& /*label*/, int /*width*/, int /*height*/) override {}
  Status<std::string> start_dragging(const std::string& /*label*/) override { return Done{}; }
  void toggle_maximize(const std::string& /*label*/) override {}
  void close_window(const std::string& /*label*/) override {}
  void destroy_window(const std::string& /*label*/) override {}
  // Records each text the bridge writes, so a test can tell whether a clipboard call got through
  // its grant check.
  Status<std::string> write_clipboard(SecretString text) override {
    clipboard.emplace_back(text.view());
    return Done{};
  }
  // Answers false whatever change is asked for.
  Result<bool, std::string> change_autostart(bridge::AutostartChange /*change*/) override {
    return false;
  }
  Status<std::string> open_url(const std::string& /*url*/) override { return Done{}; }

  std::vector<std::string> clipboard;

 private:
  stand_in::Pending& pending_;
};

class WebViewsOverStandIn : public ::testing::Test {
 protected:
  // Builds the bridge before the web views, since the events below call into bridge_. It points
  // host_ at the views only once they exist. It ends by running the queue, so the environment's
  // completion has arrived and created_ holds its result before any test starts.
  void SetUp() override {
    host_.views = nullptr;
    bridge_ = std::make_unique<bridge::PageBridge>(
        host_, platform::AppIdentity{"Brisko", "0.4.1", "app.brisko.desktop"},
        [this](platform::CommandInvocation call) {
          commands_.push_back(call.command + " " + std::string(call.args_json.view()));
          if (call.command != "echo") return false;
          call.resolver->resolve(call.args_json);
          return true;
        });
    WebViewEvents events;
    // Each navigation start is recorded and passed to the bridge, which needs it to set up the
    // page again.
    events.page_started = [this](const std::string& label) {
      seen_.push_back("started " + label);
      bridge_->page_started(label);
    };
    events.page_loaded = [this](const std::string& label) { seen_.push_back("loaded " + label); };
    events.message = [this](const std::string& label, bridge::PageMessage message) {
      bridge_->receive(label, std::move(message));
    };
    events.focus_changed = [this](const std::string& label, bool focused) {
      seen_.push_back((focused ? "focus " : "blur ") + label);
    };
    events.new_window_requested = [this](const std::string& label, const std::string& url) {
      seen_.push_back("new window " + label + " " + url);
    };
    events.web_view_failed = [this](const std::string& label, HRESULT failure) {
      failures_.emplace_back(label, failure);
    };
    events.post = [this](std::function<void()> work) { pending_.queue.push_back(std::move(work)); };
    // The factory answers S_OK with environment_ and writes the folder it was given into folder_.
    // That is what the first test checks against the path passed to create_environment.
    views_ = make_web_views(stand_in::environment_factory(pending_, environment_, S_OK, &folder_),
                            std::move(events));
    host_.views = views_.get();
    views_->create_environment(L"C:\\users\\me\\AppData\\Local\\app.brisko.desktop",
                               [this](HRESULT result) { created_.push_back(result); });
    pending_.run();
  }

  // Destroys the web views before the bridge, because their events still hold `this` and call
  // bridge_.
  void TearDown() override {
    views_.reset();
    bridge_.reset();
  }

  // The window's web view, its page loaded.
  stand_in::WebView& open(const std::string& label, bool transparent = false) {
    // "main" loads index.html and any other label loads "<label>.html", so "settings" loads
    // settings.html. Running the queue completes the controller's creation, its scripts and its
    // navigation.
    views_->attach(label, parent_, label == "main" ? "index.html" : label + ".html", transparent);
    pending_.run();
    // Treats the newest controller the environment made as this label's, so open() relies on
    // attach creating exactly one controller per call.
    controllers_[label] = environment_->controllers.back();
    return *controllers_[label]->webview.Get();
  }

  // What the page was sent since the last look.
  static std::vector<std::string> sent(stand_in::WebView& page) {
    // Moving out and then clearing leaves posted empty. After a move the vector is only valid in
    // an unspecified state, so the clear makes the next sent() see only later messages.
    std::vector<std::string> out = std::move(page.posted);
    page.posted.clear();
    return out;
  }

  stand_in::Pending pending_;
  // Member order matters: pending_ is declared first, so it exists when the environment and host_
  // take references to it.
  ComPtr<stand_in::Environment> environment_ = stand_in::make<stand_in::Environment>(pending_);
  TestHost host_{pending_};
  std::unique_ptr<bridge::PageBridge> bridge_;
  std::unique_ptr<WebViews> views_;
  // The shell's window, which the stand-in never draws into. A real one would start Wine's
  // desktop process, which holds ctest's output pipes for half a minute after the test.
  HWND parent_ = reinterpret_cast<HWND>(0x5150);
  // Filled by the environment factory with the folder that create_environment passed on.
  std::wstring folder_;
  std::vector<HRESULT> created_;
  std::vector<std::string> seen_;
  std::vector<std::string> commands_;
  std::vector<std::pair<std::string, HRESULT>> failures_;
  std::map<std::string, ComPtr<stand_in::Controller>> controllers_;
};

TEST_F(WebViewsOverStandIn, OneEnvironmentInTheGivenFolderAndAControllerPerWindow) {
  // Exactly one completion, with S_OK. A second environment or a repeated callback would show up
  // here.
  EXPECT_EQ(created_, std::vector<HRESULT>{S_OK});
  EXPECT_EQ(folder_, L"C:\\users\\me\\AppData\\Local\\app.brisko.desktop");
  open("main", true);
  open("settings");
  ASSERT_EQ(environment_->controllers.size(), 2U);
  // Each window's controller was asked for on the same shell window, one entry per attach.
  EXPECT_EQ(environment_->parents, (std::vector<HWND>{parent_, parent_}));

  const stand_in::Controller& overlay = *controllers_["main"].Get();
  EXPECT_TRUE(overlay.bounds.has_value());
  // Only the transparent window's page lets the window show through.
  ASSERT_TRUE(overlay.background.has_value());
  // An alpha of 0 both at creation and after it means the page is transparent from its first frame
  // on.
  EXPECT_EQ(overlay.background->A, 0);
  ASSERT_TRUE(overlay.created_background.has_value()) << "no white first frame";
  EXPECT_EQ(overlay.created_background->A, 0);
  // Opened without the transparent flag, settings gets no background call at all rather than an
  // opaque one.
  EXPECT_FALSE(controllers_["settings"]->background.has_value());
  EXPECT_FALSE(controllers_["settings"]->created_background.has_value());

  views_->parent_moved("main");
  EXPECT_EQ(overlay.parent_moves, 1) << "its popups open where the window is now";

  views_->set_visible("main", false);
  EXPECT_EQ(overlay.visible, false);
  views_->move_focus("main");
  EXPECT_EQ(overlay.focus_moves, 1);
  // Detaching closes only that window's controller; the other stays open.
  views_->detach("main");
  EXPECT_TRUE(overlay.closed);
  EXPECT_FALSE(controllers_["settings"]->closed);
}

TEST_F(WebViewsOverStandIn, TheEnvironmentSendsNoCrashDataToMicrosoftAndTargetsTheSdk) {
  ASSERT_TRUE(environment_->options);
  // The options are queried for the third interface, since crash reporting is only reachable
  // through ICoreWebView2EnvironmentOptions3.
  ComPtr<ICoreWebView2EnvironmentOptions3> options3;
  ASSERT_EQ(
      environment_->options->QueryInterface(IID_ICoreWebView2EnvironmentOptions3,
                                            reinterpret_cast<void**>(options3.GetAddressOf())),
      S_OK);
  BOOL custom = FALSE;
  ASSERT_EQ(options3->get_IsCustomCrashReportingEnabled(&custom), S_OK);
  EXPECT_EQ(custom, TRUE);
  LPWSTR version = nullptr;
  ASSERT_EQ(environment_->options->get_TargetCompatibleBrowserVersion(&version), S_OK);
  EXPECT_EQ(std::wstring(version), BRISKO_WEBVIEW2_TARGET_VERSION);
  // The getter hands back a COM-allocated string, which the caller frees with CoTaskMemFree.
  CoTaskMemFree(version);
  BOOL single_sign_on = TRUE;
  ASSERT_EQ(environment_->options->get_AllowSingleSignOnUsingOSPrimaryAccount(&single_sign_on),
            S_OK);
  EXPECT_EQ(single_sign_on, FALSE);
}

TEST_F(WebViewsOverStandIn, TheBridgesScriptsAreInPlaceBeforeTheFirstNavigation) {
  stand_in::WebView& page = open("settings");
  // Every script is added before any completion arrives, because the completions are queued. The
  // navigation comes only after all six completions, so the bridge's scripts are in place before
  // the page loads.
  const std::vector<std::string> expected = {"script 1",
                                             "script 2",
                                             "script 3",
                                             "script 4",
                                             "script 5",
                                             "script 6",
                                             "script 1 added",
                                             "script 2 added",
                                             "script 3 added",
                                             "script 4 added",
                                             "script 5 added",
                                             "script 6 added",
                                             "navigate https://brisko.localhost/settings.html"};
  EXPECT_EQ(page.log, expected);
  ASSERT_EQ(page.scripts.size(), 6U);
  // The first script defines the window's label, taken from the attach, ahead of the bridge code.
  EXPECT_TRUE(page.scripts[0].starts_with(L"const BRISKO_WINDOW_LABEL = \"settings\";"));
  EXPECT_NE(page.scripts[0].find(L"window.chrome.webview"), std::wstring::npos);
  EXPECT_EQ(seen_, (std::vector<std::string>{"started settings", "loaded settings"}));
  // Only requests under the app's origin are routed to the host's handler.
  EXPECT_EQ(page.filters, std::vector<std::wstring>{L"https://brisko.localhost/*"});
}

TEST_F(WebViewsOverStandIn, AssetsAreAnsweredWithTheEmbeddedBytesAndTheirTypes) {
  stand_in::WebView& page = open("main");
  std::string script_key;
  // Keeps the last .js key found. Any embedded script serves for the check, and an empty key means
  // none was embedded.
  for (const manifest::EmbeddedAsset& asset : manifest::embedded_assets()) {
    if (asset.key.ends_with(".js")) script_key = std::string(asset.key);
  }
  ASSERT_FALSE(script_key.empty()) << "the Windows build embeds the pages";
  struct Case {
    std::wstring uri;
    std::string key;  // empty: not found
    const wchar_t* type;
  };
  const std::wstring script_uri =
      L"https://brisko.localhost" + std::wstring(script_key.begin(), script_key.end());
  for (const Case& c : {
           // The query and fragment are stripped before lookup, so "terms.html?x=1#top" is served
           // as /terms.html.
           Case{L"https://brisko.localhost/index.html", "/index.html", L"text/html"},
           Case{L"https://brisko.localhost/terms.html?x=1#top", "/terms.html", L"text/html"},
           Case{script_uri, script_key, L"text/javascript"},
           Case{L"https://brisko.localhost/nothing.html", "", L"text/plain"},
           Case{L"https://brisko.localhost/%69ndex.html", "", L"text/plain"},
       }) {
    const ComPtr<stand_in::Response> response = page.request(c.uri);
    ASSERT_TRUE(response) << c.key;
    EXPECT_NE(response->headers.find(std::wstring(L"Content-Type: ") + c.type), std::wstring::npos)
        << c.key;
    if (c.key.empty()) {
      EXPECT_EQ(response->status, 404);
      continue;
    }
    EXPECT_EQ(response->status, 200);
    // The response body must match the embedded bytes exactly, and those bytes must not be empty.
    const std::optional<std::string> bytes = manifest::find_asset(c.key);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_FALSE(bytes->empty());
    EXPECT_EQ(response->body, *bytes) << c.key;
  }
}

TEST_F(WebViewsOverStandIn, ACallReachesTheCommandsAndItsReplyComesBack) {
  stand_in::WebView& page = open("main");
  page.page_posts(L"https://brisko.localhost/index.html",
                  LR"({"id":1,"cmd":"echo","args":"{\"q\":\"gr\u00fcn\"}"})");
  page.page_posts(L"https://brisko.localhost/index.html",
                  LR"({"id":2,"cmd":"clipboard:write_text","args":"{}","secret":"s3cret"})");
  // A message without args reaches the command with "{}".
  page.page_posts(L"https://brisko.localhost/index.html", LR"({"id":3,"cmd":"nothing"})");
  pending_.run();
  // clipboard:write_text is missing from the list because the bridge handles it itself and never
  // passes it to the commands.
  EXPECT_EQ(commands_, (std::vector<std::string>{"echo {\"q\":\"gr\xC3\xBCn\"}", "nothing {}"}));
  EXPECT_EQ(host_.clipboard, std::vector<std::string>{"s3cret"});
  // The shell's own operations answer at once; the commands' answers come through the loop.
  EXPECT_EQ(sent(page), (std::vector<std::string>{
                            R"({"settle":[2,true,null]})",
                            "{\"settle\":[1,true,{\"q\":\"gr\xC3\xBCn\"}]}",
                            R"({"settle":[3,false,"command nothing not found"]})",
                        }));
}

TEST_F(WebViewsOverStandIn, AnEventReachesEveryPageThatListens) {
  std::vector<stand_in::WebView*> pages = {&open("main"), &open("settings"), &open("terms")};
  for (stand_in::WebView* page : pages) {
    // Each page posts from its own source, which open() set by navigating, so every page passes
    // the origin check.
    page->page_posts(page->source,
                     LR"({"id":1,"cmd":"event:listen","args":"{\"event\":\"theme-changed\"}"})");
  }
  pending_.run();
  for (stand_in::WebView* page : pages) {
    EXPECT_EQ(sent(*page), std::vector<std::string>{R"({"settle":[1,true,null]})"});
  }
  // One emit reaches all three listening pages, each message framed as ["event name", payload].
  bridge_->emit_to_all("theme-changed", R"("dark")");
  for (stand_in::WebView* page : pages) {
    EXPECT_EQ(sent(*page), std::vector<std::string>{R"({"event":["theme-changed","dark"]})"});
  }
}

TEST_F(WebViewsOverStandIn, ForeignPagesAreKeptOut) {
  stand_in::WebView& page = open("main");
  // Messages from anywhere but the origin are dropped unanswered, however they look.
  for (const wchar_t* source : {L"https://example.com/", L"https://brisko.localhost.example.com/",
                                L"http://brisko.localhost/index.html", L"about:blank"}) {
    page.page_posts(source, LR"({"id":1,"cmd":"echo","args":"{}"})");
  }
  // The source is right here, but args is an object where the bridge expects a string, so the
  // message is dropped without a reply.
  page.page_posts(page.source, LR"({"id":1,"cmd":"echo","args":{}})");  // not the page's shape
  pending_.run();
  EXPECT_TRUE(commands_.empty());
  EXPECT_TRUE(sent(page).empty());

  // A window's page asks for what its grant does not give it.
  stand_in::WebView& settings = open("settings");
  settings.page_posts(settings.source,
                      LR"({"id":1,"cmd":"clipboard:write_text","args":"{}","secret":"s"})");
  pending_.run();
  EXPECT_TRUE(host_.clipboard.empty());
  const std::vector<std::string> replies = sent(settings);
  ASSERT_EQ(replies.size(), 1U);
  // The refused call is still settled, with false, so the page's promise does not hang.
  EXPECT_TRUE(replies[0].starts_with(R"({"settle":[1,false,)")) << replies[0];

  // Navigations away from the origin are cancelled; new windows are handed to the shell, and
  // no web view opens one.
  seen_.clear();
  EXPECT_FALSE(page.page_navigates(L"https://example.com/"));
  // A host that merely begins with the origin's name is still foreign.
  EXPECT_FALSE(page.page_navigates(L"https://brisko.localhost.example.com/index.html"));
  EXPECT_TRUE(views_->shows_app_page("main"));
  // Returns true because the host takes every new window itself and passes its URL to
  // new_window_requested.
  EXPECT_TRUE(page.page_opens_window(L"https://bitwarden.com/help/"));
  EXPECT_TRUE(page.page_navigates(L"https://brisko.localhost/index.html"));
  // Only the navigation to the origin starts and loads a page; the cancelled ones leave no trace
  // in seen_.
  EXPECT_EQ(seen_, (std::vector<std::string>{"new window main https://bitwarden.com/help/",
                                             "started main", "loaded main"}));
}

TEST_F(WebViewsOverStandIn, TheBrowsersOwnFeaturesAreOff) {
  const stand_in::WebView& page = open("settings");
  // Comparing the whole map also proves that nothing else was changed.
  // AreDefaultContextMenusEnabled is absent, so the menu stays on.
  const std::map<std::string, bool> off = {
      {"AreDevToolsEnabled", false},
      {"AreHostObjectsAllowed", false},
      {"IsStatusBarEnabled", false},
      {"IsZoomControlEnabled", false},
      {"AreBrowserAcceleratorKeysEnabled", false},
      {"IsGeneralAutofillEnabled", false},
      {"IsPasswordAutosaveEnabled", false},
      {"IsPinchZoomEnabled", false},
      {"IsSwipeNavigationEnabled", false},
  };
  EXPECT_EQ(page.settings->applied, off) << "the context menu is trimmed, not turned off";
}

TEST_F(WebViewsOverStandIn, TheContextMenuHoldsOnlyEditingCommandsAndOnlyInEditableFields) {
  stand_in::WebView& page = open("main");
  const std::vector<std::wstring> offered = {
      L"back", L"reload", L"saveAs", L"print",     L"share",     L"webCapture",
      L"cut",  L"copy",   L"paste",  L"separator", L"selectAll", L"inspectElement"};
  const stand_in::ContextMenu field = page.page_asks_for_context_menu(true, offered);
  EXPECT_FALSE(field.handled);
  // In an editable field only cut, copy, paste and selectAll survive, in their offered order. The
  // separator and every browser command are removed.
  EXPECT_EQ(field.items, (std::vector<std::wstring>{L"cut", L"copy", L"paste", L"selectAll"}));
  EXPECT_TRUE(page.page_asks_for_context_menu(false, offered).handled) << "no menu at all";
}

// Each way WebView2's processes fail, as the runtime reports it: the window's page is back (a
// new environment and controller when the browser process went), the call made before is
// answered for nobody, and a call of the page loaded again is answered.
TEST_F(WebViewsOverStandIn, AfterEachProcessFailureThePageIsBackAndAnswers) {
  using Kind = COREWEBVIEW2_PROCESS_FAILED_KIND;
  // Each case gives the failures to report, whether the page is reloaded in place, and how many
  // environments are newly handed out.
  struct Case {
    const char* name;
    std::vector<Kind> reports;  // none: the browser process ends
    bool reloaded;
    int new_environments;
  };
  const Kind unresponsive = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
  for (const Case& c : {
           Case{
               "render process", {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED}, true, 0},
           Case{"unresponsive", {unresponsive, unresponsive, unresponsive}, true, 0},
           Case{"unresponsive once", {unresponsive}, false, 0},
           Case{"gpu process", {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED}, false, 0},
           Case{"browser process", {}, true, 1},
       }) {
    // Each case opens main again, so the newest controller is the one that fails.
    stand_in::WebView& before = open("main");
    const int environments = environment_->handed_out;
    before.page_posts(before.source, LR"({"id":1,"cmd":"echo","args":"{\"n\":1}"})");
    // Clearing the log leaves only what the failure itself causes, so "reload" can be checked
    // exactly.
    before.log.clear();
    if (c.reports.empty()) {
      environment_->browser_process_exits();
    } else {
      for (const Kind kind : c.reports) before.page_process_fails(kind);
    }
    pending_.run();
    EXPECT_EQ(environment_->handed_out - environments, c.new_environments) << c.name;
    stand_in::WebView& after = *environment_->controllers.back()->webview.Get();
    // The page object changes only when a new environment gave a new controller.
    EXPECT_EQ(&after != &before, c.new_environments > 0) << c.name;
    const std::vector<std::string> reloaded = {"reload"};
    if (c.new_environments == 0) {
      EXPECT_EQ(before.log == reloaded, c.reloaded) << c.name;
    }
    EXPECT_EQ(after.source, L"https://brisko.localhost/index.html") << c.name;
    const std::vector<std::string> answered = {R"({"settle":[1,true,{"n":1}]})"};
    // A reload discards the earlier call, so echo 1 is answered only when nothing was reloaded. In
    // the gpu case, for example, reloaded is false and the settle for id 1 is expected.
    EXPECT_EQ(sent(before) == answered, !c.reloaded) << c.name << ": the call before";
    after.page_posts(after.source, LR"({"id":2,"cmd":"echo","args":"{\"n\":2}"})");
    pending_.run();
    EXPECT_EQ(sent(after), std::vector<std::string>{R"({"settle":[2,true,{"n":2}]})"}) << c.name;
  }
  // Every failure was recovered from, so none reached web_view_failed.
  EXPECT_TRUE(failures_.empty());
}

TEST_F(WebViewsOverStandIn, AWebViewThatCannotBeCreatedIsTriedAgainFromANewEnvironment) {
  // The first two creations fail, and each failure brings a new environment. The third creation
  // succeeds, so handed_out rises by 2 and no failure is reported.
  environment_->failing_creations = 2;
  const int environments = environment_->handed_out;
  const stand_in::WebView& page = open("main");
  EXPECT_EQ(environment_->handed_out - environments, 2);
  EXPECT_EQ(page.source, L"https://brisko.localhost/index.html");
  EXPECT_TRUE(failures_.empty());

  struct Case {
    HRESULT failure;
    int asked;  // controllers asked for before the failure is told
  };
  // With E_FAIL, three controllers are tried, one per environment (the first plus two new ones),
  // before the failure is reported. ERROR_INVALID_STATE is reported after the first try, with no
  // new environment.
  for (const Case& c : {Case{E_FAIL, 3}, Case{HRESULT_FROM_WIN32(ERROR_INVALID_STATE), 1}}) {
    failures_.clear();
    // Ten pending failures exceed every try a case makes, so every creation in the loop fails.
    environment_->failing_creations = 10;
    environment_->creation_failure = c.failure;
    const std::size_t asked = environment_->controllers.size();
    const int handed_out = environment_->handed_out;
    views_->attach("settings", parent_, "settings.html", false);
    pending_.run();
    // Each try after the first came from a new environment, hence asked minus one.
    EXPECT_EQ(environment_->handed_out - handed_out, c.asked - 1);
    // Failed creations are not added to controllers, so the count stays where it was.
    EXPECT_EQ(environment_->controllers.size(), asked) << "none was created";
    EXPECT_EQ(failures_, (std::vector<std::pair<std::string, HRESULT>>{{"settings", c.failure}}));
  }
}

TEST_F(WebViewsOverStandIn, FocusChangesComeFromTheController) {
  open("main");
  open("settings");
  seen_.clear();
  controllers_["main"]->focus(true);
  controllers_["main"]->focus(false);
  controllers_["settings"]->focus(true);
  EXPECT_EQ(seen_, (std::vector<std::string>{"focus main", "blur main", "focus settings"}));
  views_->detach("settings");
  // Once detached, a controller's later focus event is ignored, so nothing is added to seen_.
  controllers_["settings"]->focus(false);  // a closed controller's late event
  EXPECT_EQ(seen_.size(), 3U);
}

// A machine without the runtime: the loader reports it when asked for the environment, or the
// loader itself is missing.
TEST(WebViewsWithoutRuntime, TheFailureIsReportedOnce) {
  stand_in::Pending pending;
  // The not-found code stands for the runtime missing, as the factory would report it.
  const HRESULT no_runtime = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  struct Case {
    CreateEnvironment create;
    HRESULT expected;
  };
  for (const Case& c : {
           Case{stand_in::environment_factory(pending, nullptr, no_runtime, nullptr), no_runtime},
           Case{[](PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) -> HRESULT {
                  return E_ACCESSDENIED;
                },
                E_ACCESSDENIED},
           Case{CreateEnvironment{}, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
       }) {
    // The events are empty, so nothing is called back; only the create_environment callback
    // reports anything.
    auto views = make_web_views(c.create, {});
    std::vector<HRESULT> results;
    views->create_environment(L"C:\\data", [&results](HRESULT r) { results.push_back(r); });
    pending.run();
    EXPECT_EQ(results, std::vector<HRESULT>{c.expected});
    views->attach("main", nullptr, "index.html", true);  // nothing to attach to, and no fault
    EXPECT_FALSE(views->shows_app_page("main"));
  }
  // No WebView2Loader.dll beside the test program.
  EXPECT_FALSE(load_webview2_loader());
}

}  // namespace
}  // namespace brisko::shell::win32
