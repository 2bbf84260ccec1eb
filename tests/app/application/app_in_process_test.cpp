// The application object in process over the headless shell: the dispatcher's order of
// obtaining parameters with containers missing, the tray's Quit, and the terms window's report
// of a failed send.

#include <gtest/gtest.h>

#include "app/app_flags.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/hotkey/hotkey_state.hpp"
#include "app/preferences/user_preferences.hpp"
#include "app/tray/tray_menu.hpp"
#include "app/windows/windows.hpp"
#include "manifest/app_manifest.hpp"
#include "session/auth_state.hpp"
#include "session/session_token.hpp"
#include "shell/headless/headless_shell.hpp"

namespace brisko::app {
namespace {

using shell::headless::HeadlessShell;

struct Answer {
  std::optional<std::string> reply;
  std::optional<std::string> rejection;
};

// Copies each JSON answer out of its SecretString into a plain string for comparison. The tests
// read the Answer as soon as dispatch_command returns, so they rely on these commands resolving
// before it returns.
class RecordingResolver final : public platform::CommandResolver {
 public:
  explicit RecordingResolver(Answer& answer) : answer_(answer) {}
  void resolve(SecretString reply_json) override { answer_.reply = std::string(reply_json.view()); }
  void reject(SecretString rejection_json) override {
    answer_.rejection = std::string(rejection_json.view());
  }

 private:
  Answer& answer_;
};

// Sends one command from `window` with `args` as the page's JSON text. When `taken` is given, it
// receives whether the dispatcher claimed the command name at all.
Answer dispatch(App& app, const std::string& command, const std::string& args,
                const std::string& window, bool* taken = nullptr) {
  Answer answer;
  const bool took = dispatch_command(
      app, platform::CommandInvocation{command, SecretString(args), window,
                                       std::make_shared<RecordingResolver>(answer)});
  if (taken != nullptr) {
    *taken = took;
  }
  return answer;
}

// Each case leaves out a different precondition. A "nowhere" window is rejected before the missing
// preferences container, and minutes -1 never reaches validation, so the order is: the calling
// window first, then each state the command needs, then the page arguments.
TEST(DispatcherOrder, TheWindowThenTheStatesThenThePageArguments) {
  HeadlessShell shell([](const std::string&) { return std::nullopt; });
  ASSERT_TRUE(shell.build_window(manifest::main_window_settings()));
  // No container is registered, so every command that needs a state stops at the first field it
  // reads from one. The expected text names that field.
  App app(shell);  // no state container registered
  struct Case {
    std::string command;
    std::string args;
    std::string window;
    std::string rejection;
  };
  // The first case uses a window label that was never built, so it fails on the window even though
  // its state is missing too.
  const std::vector<Case> cases = {
      {"terms_accept_and_continue", R"({"version":5})", "nowhere",
       R"("no calling window for command `terms_accept_and_continue`")"},
      {"terms_accept_and_continue", R"({"version":5})", "main",
       R"("state not registered for field `preferences` on command `terms_accept_and_continue`")"},
      {"settings_set_session_ttl_min", R"({"minutes":-1})", "main",
       R"("state not registered for field `preferences` on command `settings_set_session_ttl_min`")"},
      {"app_get_flags", "{}", "main",
       R"("state not registered for field `flags` on command `app_get_flags`")"},
      {"settings_get_snapshot", "{}", "main",
       R"("state not registered for field `authSnapshotState` on command `settings_get_snapshot`")"},
      {"vault_search", R"({"query":"x"})", "main",
       R"("state not registered for field `sessionState` on command `vault_search`")"},
      {"settings_hotkey_workflow", "{}", "main",
       R"("state not registered for field `preferences` on command `settings_hotkey_workflow`")"},
  };
  for (const Case& c : cases) {
    const Answer answer = dispatch(app, c.command, c.args, c.window);
    EXPECT_FALSE(answer.reply.has_value()) << c.command;
    EXPECT_EQ(answer.rejection, c.rejection) << c.command;
  }
  // With the containers present, the page arguments come next.
  app.states().add(std::make_unique<VaultState>());
  app.states().add(std::make_unique<SessionState>());
  EXPECT_EQ(
      dispatch(app, "vault_search", R"({"query":["x"]})", "main").rejection,
      R"("invalid args `query` for command `vault_search`: invalid type: sequence, expected a string")");
  EXPECT_EQ(
      dispatch(app, "vault_search", R"([1,2])", "main").rejection,
      R"("invalid args `query` for command `vault_search`: the arguments are not a JSON object")");
}

// Argument texts a page cannot send through the harness's JSON lines: not UTF-8, a lone
// surrogate, text after the value, a byte-order mark, nesting past the reader's bound. Every
// command with page arguments rejects them with the shell's plain text naming its first key.
TEST(DispatcherOrder, UndecodableArgumentsGetTheShellsPlainTextForTheFirstKey) {
  HeadlessShell shell([](const std::string&) { return std::nullopt; });
  ASSERT_TRUE(shell.build_window(manifest::main_window_settings()));
  App app(shell);
  app.states().add(std::make_unique<SessionState>());
  app.states().add(std::make_unique<VaultState>());
  app.states().add(std::make_unique<AuthSnapshotState>());
  app.states().add(std::make_unique<PreferencesState>());
  app.states().add(std::make_unique<HotkeyState>());
  app.states().add(std::make_unique<AppFlagsState>());
  // The first page-argument key of each command. Every rejection below names this key, whatever is
  // wrong with the text.
  const std::vector<std::pair<std::string, std::string>> first_keys = {
      {"notify_system_error", "message"},
      {"terms_is_accepted", "version"},
      {"terms_get_acceptance_status", "version"},
      {"terms_save_acceptance", "version"},
      {"terms_accept", "version"},
      {"terms_accept_and_continue", "version"},
      {"settings_set_session_ttl_min", "minutes"},
      {"settings_hotkey_workflow", "action"},
      {"vault_search", "query"},
      {"vault_totp_codes", "itemIds"},
      {"vault_copy_password", "itemId"},
      {"vault_copy_card_exp_year", "itemId"},
      {"bw_login", "email"},
      {"bw_login_apikey", "region"},
      {"bw_unlock", "password"},
  };
  // Ten thousand opening brackets, then as many closing ones. The other texts include an embedded
  // NUL (the length 5 keeps it and the second object), an empty text, a cut-off object and
  // single-quoted keys.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  const std::vector<std::string> texts = {"{\"k\":\"\xff\xfe\"}",
                                          "{\"k\":\"\xc0\xaf\"}",
                                          R"({"k":"\ud800"})",
                                          R"({"k":"\udc00\ud800"})",
                                          std::string("{}\0{}", 5),
                                          "\xef\xbb\xbf{}",
                                          "{\"k\":1",
                                          "",
                                          "{\"k\":" + deep + "}",
                                          "{} {}",
                                          "{'k':1}"};
  // Every pairing of command and text must give the same plain rejection and no reply. The text is
  // cut to 20 bytes in the failure message so the deep case stays readable.
  for (const auto& [command, key] : first_keys) {
    for (const std::string& text : texts) {
      const Answer answer = dispatch(app, command, text, "main");
      EXPECT_FALSE(answer.reply.has_value()) << command;
      EXPECT_EQ(answer.rejection, "\"invalid args `" + key + "` for command `" + command +
                                      "`: the arguments are not a JSON object\"")
          << command << " " << text.substr(0, 20);
    }
  }
}

TEST(DispatcherOrder, UnknownNamesAreNotTaken) {
  HeadlessShell shell([](const std::string&) { return std::nullopt; });
  App app(shell);
  bool taken = true;
  // A name the command table does not hold: the dispatcher reports it as not taken and calls
  // neither resolve nor reject.
  const Answer answer = dispatch(app, "show_Main", "{}", "main", &taken);
  EXPECT_FALSE(taken);
  EXPECT_FALSE(answer.reply.has_value());
  EXPECT_FALSE(answer.rejection.has_value());
  // The command table holds exactly 42 names; adding or removing a command changes this count.
  EXPECT_EQ(command_names().size(), 42U);
}

// Quit clears the session token and its expiry, and the vault's last sync time. It then asks the
// shell to exit with code 0.
TEST(TrayQuit, ForgetsTheSessionAndTheCacheThenAsksToExitWithZero) {
  HeadlessShell shell([](const std::string&) { return std::nullopt; });
  App app(shell);
  app.states().add(std::make_unique<SessionState>());
  app.states().add(std::make_unique<VaultState>());
  auto& session = app.state<SessionState>();
  auto& vault = app.state<VaultState>();
  store_session_token(session, SecretString(std::string_view("c2Xpg0gnva6xFCrwERCzQIJ2Yai0WW==")),
                      600, shell.clock());
  vault.last_sync_unix = 1700000000;

  handle_tray_menu_event(app, "quit");

  EXPECT_FALSE(session.token.has_value());
  EXPECT_FALSE(session.expires_at.has_value());
  EXPECT_FALSE(vault.last_sync_unix.has_value());
  EXPECT_EQ(shell.exit_requested(), 0);
}

TEST(TrayQuit, OtherIdsAreComparedExactly) {
  HeadlessShell shell([](const std::string&) { return std::nullopt; });
  App app(shell);
  app.states().add(std::make_unique<SessionState>());
  app.states().add(std::make_unique<VaultState>());
  // A different case, a trailing space, another word and the empty id each leave the app running,
  // so no exit code is recorded.
  for (const char* id : {"Quit", "quit ", "exit", ""}) {
    handle_tray_menu_event(app, id);
  }
  EXPECT_FALSE(shell.exit_requested().has_value());
}

// The terms gate shows the hidden windows again when the terms window could not be opened, so
// the failure to tell the pages counts whether the window was new or open already.
TEST(ShowTermsWindow, AFailedSendIsReportedForAnOpenWindowAsForANewOne) {
  HeadlessShell shell([](const std::string&) { return std::nullopt; });
  App app(shell);
  // Every event sent to a page fails with this message until the failure is cleared.
  shell.set_event_failure("no window to send to");
  // The first pass opens the terms window. The window stays open after the failed send, so the
  // second pass finds it already open.
  for (const char* when : {"new window", "open window"}) {
    const auto shown = show_terms_window(app);
    ASSERT_FALSE(shown.ok()) << when;
    EXPECT_EQ(shown.error(), "no window to send to") << when;
    EXPECT_TRUE(shell.window("terms").has_value()) << when;
  }
  // With sends working again, the same call on the open window succeeds.
  shell.set_event_failure(std::nullopt);
  EXPECT_TRUE(show_terms_window(app).ok());
}

}  // namespace
}  // namespace brisko::app
