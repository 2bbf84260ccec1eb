/*
 * Routes a named page command to its body through one fixed table. Each body requests every
 * parameter from a CommandCall in order, checks rejected() once, and only then runs the operation
 * and answers. dispatch_command wraps each matched invocation in a shared CommandCall. A kMain
 * body runs before dispatch_command returns; a kTask body runs in a task spawned on the shell,
 * which keeps the call alive through its shared pointer. The table's names are also exposed, in
 * table order, through command_names.
 */
#include "app/dispatch/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "app/dispatch/command_call.hpp"
#include "app/preferences/session_ttl_choice.hpp"
#include "app/settings/settings_commands.hpp"
#include "app/terms/terms.hpp"
#include "app/windows/windows.hpp"
#include "commands/copy_commands.hpp"
#include "commands/search_command.hpp"
#include "commands/sign_in_commands.hpp"
#include "commands/status_commands.hpp"
#include "commands/vault_refresh.hpp"
#include "commands/vault_totp_codes.hpp"
#include "core/text.hpp"
#include "vault/item_fields.hpp"

namespace brisko::app {
namespace {

// kMain bodies run synchronously inside dispatch_command; kTask bodies run later in a task spawned
// through the shell.
enum class Runs { kMain, kTask };

using Body = void (*)(CommandCall&);

// Sign-in keeps its key for the time-to-live chosen at the moment of the call.
std::uint64_t session_ttl_seconds(PreferencesState& preferences, const AppFlags& flags) {
  // Minutes from chosen_session_ttl_min times 60: a choice of 15 gives 900 seconds.
  return chosen_session_ttl_min(preferences, flags) * 60;
}

struct Command {
  std::string_view name;
  Runs runs;
  Body body;
};

// ---- shell commands: windows and notifications

void cmd_notify_system_error(CommandCall& call) {
  // The window check's result is not used directly. A missing window marks the call rejected, the
  // check below catches it, and the message is then not even looked up.
  call.window();
  auto message = call.arg<std::string>("message");
  if (call.rejected()) {
    return;
  }
  call.answer(notify_system_error(call.app().shell(), *message));
}

// The four overlay commands take the calling window and nothing else, and always answer null.
template <void (*Action)(App&)>
void overlay_command(CommandCall& call) {
  // A missing window leaves the action unrun, and window() has already sent the rejection.
  if (!call.window()) {
    return;
  }
  Action(call.app());
  call.reply_null();
}

template <Status<std::string> (*Show)(App&)>
void window_task_command(CommandCall& call) {
  // Used for kTask rows only, so the window check and the Show call both happen inside the spawned
  // task.
  if (!call.window()) {
    return;
  }
  call.answer(Show(call.app()));
}

// ---- terms

void cmd_terms_is_accepted(CommandCall& call) {
  // The state is requested before the argument, so when preferences is missing the rejection names
  // the state, not the version key.
  auto* preferences = call.state<PreferencesState>();
  auto version = call.arg<std::string>("version");
  if (call.rejected()) {
    return;
  }
  // terms_is_accepted's result is sent as JSON directly, while the status below goes through its
  // own to_json.
  call.reply_json(terms_is_accepted(*preferences, *version));
}

void cmd_terms_get_acceptance_status(CommandCall& call) {
  auto* preferences = call.state<PreferencesState>();
  auto version = call.arg<std::string>("version");
  if (call.rejected()) {
    return;
  }
  call.reply_json(to_json(terms_get_acceptance_status(*preferences, *version)));
}

void cmd_terms_save_acceptance(CommandCall& call) {
  auto* preferences = call.state<PreferencesState>();
  auto version = call.arg<std::string>("version");
  auto accepted_at = call.arg<std::string>("acceptedAt");
  if (call.rejected()) {
    return;
  }
  call.answer(terms_save_acceptance(*preferences, std::move(*version), std::move(*accepted_at)));
}

void cmd_terms_accept(CommandCall& call) {
  auto* preferences = call.state<PreferencesState>();
  auto version = call.arg<std::string>("version");
  if (call.rejected()) {
    return;
  }
  // Acceptance is stamped from the application clock. terms_save_acceptance above instead takes
  // acceptedAt from the page.
  call.answer(terms_accept(*preferences, call.app().clock(), std::move(*version)));
}

void cmd_terms_accept_and_continue(CommandCall& call) {
  call.window();
  auto* preferences = call.state<PreferencesState>();
  auto version = call.arg<std::string>("version");
  if (call.rejected()) {
    return;
  }
  call.answer(terms_accept_and_continue(call.app(), *preferences, std::move(*version)));
}

void cmd_terms_clear_acceptance(CommandCall& call) {
  auto* preferences = call.state<PreferencesState>();
  if (call.rejected()) {
    return;
  }
  // With no arguments, only the preferences container can make this reject.
  call.answer(terms_clear_acceptance(*preferences));
}

void cmd_terms_dismiss_if_accepted(CommandCall& call) {
  if (!call.window()) {
    return;
  }
  // Replies with terms_dismiss_if_accepted's JSON directly, once the calling window is confirmed.
  call.reply_json(terms_dismiss_if_accepted(call.app()));
}

// ---- settings

void cmd_app_get_flags(CommandCall& call) {
  auto* flags = call.state<AppFlagsState>();
  if (call.rejected()) {
    return;
  }
  // Only the container's flags field is passed: the flags read from the environment.
  call.reply_json(to_json(app_get_flags(flags->flags)));
}

void cmd_settings_get_snapshot(CommandCall& call) {
  auto* auth = call.state<AuthSnapshotState>();
  auto* vault = call.state<VaultState>();
  auto* preferences = call.state<PreferencesState>();
  auto* hotkeys = call.state<HotkeyState>();
  auto* flags = call.state<AppFlagsState>();
  // All five containers are requested before one check. If several are missing, the rejection
  // names the first, the auth snapshot.
  if (call.rejected()) {
    return;
  }
  call.reply_json(
      to_json(settings_get_snapshot(*auth, *vault, *preferences, *hotkeys, flags->flags)));
}

void cmd_settings_set_session_ttl_min(CommandCall& call) {
  auto* preferences = call.state<PreferencesState>();
  auto* flags = call.state<AppFlagsState>();
  auto minutes = call.arg<std::uint64_t>("minutes");
  if (call.rejected()) {
    return;
  }
  // A negative or fractional minutes value has already been rejected by the u64 decode.
  call.answer(settings_set_session_ttl_min(*preferences, flags->flags, *minutes));
}

void cmd_settings_hotkey_workflow(CommandCall& call) {
  call.window();
  auto* preferences = call.state<PreferencesState>();
  auto* hotkeys = call.state<HotkeyState>();
  auto action = call.arg<HotkeyWorkflowAction>("action");
  if (call.rejected()) {
    return;
  }
  App& app = call.app();
  // answer_record sends the record through its to_json, or rejects in the form of the Result's
  // error type.
  call.answer_record(
      settings_hotkey_workflow(*preferences, *hotkeys, app.shell(), app.hotkey_handler(), *action));
}

void cmd_settings_reset_hotkey(CommandCall& call) {
  call.window();
  auto* preferences = call.state<PreferencesState>();
  auto* hotkeys = call.state<HotkeyState>();
  if (call.rejected()) {
    return;
  }
  App& app = call.app();
  call.answer_record(
      settings_reset_hotkey(*preferences, *hotkeys, app.shell(), app.hotkey_handler()));
}

// ---- vault bridge: session and account

void cmd_quit_app(CommandCall& call) {
  call.window();
  auto* session = call.state<SessionState>();
  auto* vault = call.state<VaultState>();
  if (call.rejected()) {
    return;
  }
  call.answer(quit_app(*session, *vault, call.app().shell()));
}

// Takes no parameters, so this body can never be rejected before bw_check runs.
void cmd_bw_check(CommandCall& call) { call.answer_record(bw_check()); }

void cmd_bw_status(CommandCall& call) {
  auto* session = call.state<SessionState>();
  auto* vault = call.state<VaultState>();
  auto* auth = call.state<AuthSnapshotState>();
  if (call.rejected()) {
    return;
  }
  call.answer_record(bw_status(*session, *vault, *auth, call.app().clock()));
}

void cmd_bw_sync(CommandCall& call) {
  auto* session = call.state<SessionState>();
  auto* vault = call.state<VaultState>();
  if (call.rejected()) {
    return;
  }
  // Answers null or the CommandError object, not a record.
  call.answer(bw_sync(*session, *vault, call.app().clock()));
}

void cmd_bw_login(CommandCall& call) {
  auto* flags = call.state<AppFlagsState>();
  auto* preferences = call.state<PreferencesState>();
  auto* session = call.state<SessionState>();
  auto email = call.arg<std::string>("email");
  auto password = call.arg<SecretString>("password");
  // method and code are optional: absent or null gives none, while a wrong type still rejects the
  // call.
  auto method = call.optional_arg<std::string>("method");
  auto code = call.optional_arg<std::string>("code");
  if (call.rejected()) {
    return;
  }
  // Each value is moved out of its optional. The password arrives as a SecretString decoded from
  // wiped storage.
  LoginRequest request{std::move(*email), std::move(*password), std::move(*method),
                       std::move(*code)};
  call.answer_record(bw_login(*session, call.app().clock(),
                              session_ttl_seconds(*preferences, flags->flags), request));
}

void cmd_bw_login_apikey(CommandCall& call) {
  auto* auth = call.state<AuthSnapshotState>();
  auto region = call.arg<std::string>("region");
  auto client_id = call.arg<SecretString>("clientId");
  auto client_secret = call.arg<SecretString>("clientSecret");
  if (call.rejected()) {
    return;
  }
  // clientId and clientSecret are decoded as SecretString, like the password.
  call.answer(bw_login_apikey(*auth, *region, *client_id, *client_secret));
}

void cmd_bw_unlock(CommandCall& call) {
  auto* auth = call.state<AuthSnapshotState>();
  auto* flags = call.state<AppFlagsState>();
  auto* preferences = call.state<PreferencesState>();
  auto* session = call.state<SessionState>();
  auto password = call.arg<SecretString>("password");
  if (call.rejected()) {
    return;
  }
  call.answer_record(bw_unlock(*auth, *session, call.app().clock(),
                               session_ttl_seconds(*preferences, flags->flags), *password));
}

void cmd_bw_logout(CommandCall& call) {
  // Logout needs the calling window as well as three containers, and any of them missing rejects
  // before bw_logout runs.
  call.window();
  auto* session = call.state<SessionState>();
  auto* vault = call.state<VaultState>();
  auto* auth = call.state<AuthSnapshotState>();
  if (call.rejected()) {
    return;
  }
  call.answer(bw_logout(*session, *vault, *auth, call.app().shell()));
}

// ---- vault bridge: cache, search, fields

void cmd_vault_refresh(CommandCall& call) {
  auto* session = call.state<SessionState>();
  auto* vault = call.state<VaultState>();
  if (call.rejected()) {
    return;
  }
  App& app = call.app();
  // The refresh answers from a later task, so the call must outlive this function.
  refresh_vault_cache(*session, *vault, app.shell(), app.clock(),
                      [pending = call.shared_from_this()](Result<RefreshResult> result) {
                        pending->answer_record(result);
                      });
}

void cmd_vault_search(CommandCall& call) {
  auto* session = call.state<SessionState>();
  auto* vault = call.state<VaultState>();
  auto query = call.arg<std::string>("query");
  auto limit = call.optional_arg<std::uint64_t>("limit");
  if (call.rejected()) {
    return;
  }
  // *limit is itself an optional: none when the page sent no limit or null.
  call.answer_record(vault_search(*session, *vault, call.app().clock(), *query, *limit));
}

void cmd_vault_totp_codes(CommandCall& call) {
  auto* session = call.state<SessionState>();
  auto* vault = call.state<VaultState>();
  auto item_ids = call.arg<std::vector<std::string>>("itemIds");
  if (call.rejected()) {
    return;
  }
  // Codes go out through reply_secret rather than reply_json, and errors as the CommandError
  // object.
  auto codes = vault_totp_codes(*session, *vault, call.app().clock(), *item_ids);
  if (!codes) {
    call.reject_error(codes.error());
    return;
  }
  call.reply_secret(totp_codes_json(codes.value()));
}

// One body serves all ten copy commands; the FieldCopy function chosen in the table decides which
// field is returned.
template <FieldCopy Copy>
void copy_command(CommandCall& call) {
  auto* session = call.state<SessionState>();
  auto* vault = call.state<VaultState>();
  auto item_id = call.arg<std::string>("itemId");
  if (call.rejected()) {
    return;
  }
  auto field = Copy(*session, *vault, call.app().clock(), *item_id);
  if (!field) {
    call.reject_error(field.error());
    return;
  }
  call.reply_secret(field_reply_json(field.value()));
}

// Needs only the vault container; no session is requested.
void cmd_vault_get_last_sync(CommandCall& call) {
  auto* vault = call.state<VaultState>();
  if (call.rejected()) {
    return;
  }
  auto last_sync = vault_get_last_sync(*vault);
  if (!last_sync) {
    call.reject_error(last_sync.error());
    return;
  }
  call.reply_json(last_sync_json(last_sync.value()));
}

// Lookup scans this table in order and takes the first matching name, so each name must appear
// once. Two names may share one body, as the two dismiss_overlay rows share hide_overlay.
constexpr std::array kCommands{
    Command{"notify_system_error", Runs::kMain, &cmd_notify_system_error},
    Command{"show_main", Runs::kMain, &overlay_command<&show_main>},
    Command{"toggle_overlay", Runs::kMain, &overlay_command<&toggle_overlay_window>},
    Command{"dismiss_overlay_for_copy", Runs::kMain, &overlay_command<&hide_overlay>},
    Command{"dismiss_overlay_main_only", Runs::kMain, &overlay_command<&hide_overlay>},
    Command{"open_settings", Runs::kTask, &window_task_command<&show_settings_window>},
    Command{"open_terms", Runs::kTask, &window_task_command<&show_terms_window>},
    Command{"terms_is_accepted", Runs::kMain, &cmd_terms_is_accepted},
    Command{"terms_get_acceptance_status", Runs::kMain, &cmd_terms_get_acceptance_status},
    Command{"terms_save_acceptance", Runs::kMain, &cmd_terms_save_acceptance},
    Command{"terms_accept", Runs::kMain, &cmd_terms_accept},
    Command{"terms_accept_and_continue", Runs::kMain, &cmd_terms_accept_and_continue},
    Command{"terms_clear_acceptance", Runs::kMain, &cmd_terms_clear_acceptance},
    Command{"terms_notify_accepted", Runs::kMain, &overlay_command<&terms_notify_accepted>},
    Command{"terms_dismiss_if_accepted", Runs::kMain, &cmd_terms_dismiss_if_accepted},
    Command{"app_get_flags", Runs::kMain, &cmd_app_get_flags},
    Command{"settings_get_snapshot", Runs::kMain, &cmd_settings_get_snapshot},
    Command{"settings_set_session_ttl_min", Runs::kMain, &cmd_settings_set_session_ttl_min},
    Command{"settings_hotkey_workflow", Runs::kMain, &cmd_settings_hotkey_workflow},
    Command{"settings_reset_hotkey", Runs::kMain, &cmd_settings_reset_hotkey},
    Command{"quit_app", Runs::kMain, &cmd_quit_app},
    Command{"bw_check", Runs::kMain, &cmd_bw_check},
    Command{"bw_status", Runs::kMain, &cmd_bw_status},
    Command{"bw_sync", Runs::kMain, &cmd_bw_sync},
    Command{"vault_refresh", Runs::kTask, &cmd_vault_refresh},
    Command{"vault_search", Runs::kMain, &cmd_vault_search},
    Command{"vault_totp_codes", Runs::kMain, &cmd_vault_totp_codes},
    Command{"vault_copy_password", Runs::kMain, &copy_command<vault_copy_password>},
    Command{"vault_copy_card_number", Runs::kMain, &copy_command<vault_copy_card_number>},
    Command{"vault_copy_username", Runs::kMain, &copy_command<vault_copy_username>},
    Command{"vault_copy_url", Runs::kMain, &copy_command<vault_copy_url>},
    Command{"vault_copy_totp", Runs::kMain, &copy_command<vault_copy_totp>},
    Command{"vault_copy_card_cvv", Runs::kMain, &copy_command<vault_copy_card_cvv>},
    Command{"vault_copy_card_holder", Runs::kMain, &copy_command<vault_copy_card_holder>},
    Command{"vault_copy_card_brand", Runs::kMain, &copy_command<vault_copy_card_brand>},
    Command{"vault_copy_card_exp_month", Runs::kMain, &copy_command<vault_copy_card_exp_month>},
    Command{"vault_copy_card_exp_year", Runs::kMain, &copy_command<vault_copy_card_exp_year>},
    Command{"vault_get_last_sync", Runs::kMain, &cmd_vault_get_last_sync},
    Command{"bw_login", Runs::kMain, &cmd_bw_login},
    Command{"bw_login_apikey", Runs::kMain, &cmd_bw_login_apikey},
    Command{"bw_unlock", Runs::kMain, &cmd_bw_unlock},
    Command{"bw_logout", Runs::kMain, &cmd_bw_logout},
};

// Built at compile time from the table, in table order, so the exported name list matches the
// commands that dispatch.
constexpr auto kCommandNames = [] {
  std::array<std::string_view, kCommands.size()> names{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    names[i] = kCommands[i].name;
  }
  return names;
}();

}  // namespace

std::span<const std::string_view> command_names() { return kCommandNames; }

// Returns false for a name not in the table before any CommandCall is made, so nothing has been
// answered. True means a body ran or was scheduled, not that it succeeded.
bool dispatch_command(App& app, platform::CommandInvocation invocation) {
  const auto* command = std::find_if(kCommands.begin(), kCommands.end(), [&](const Command& c) {
    return c.name == invocation.command;
  });
  if (command == kCommands.end()) {
    return false;
  }
  // make_shared is needed: bodies such as vault_refresh call shared_from_this to keep the call
  // beyond this function.
  auto call = std::make_shared<CommandCall>(app, std::move(invocation));
  if (command->runs == Runs::kMain) {
    command->body(*call);
    return true;
  }
  // A task command obtains its parameters and runs inside the task; the call lives as long as
  // whoever still holds it (a refresh answers from a later task).
  app.shell().spawn([call, body = command->body] { body(*call); });
  return true;
}

Status<std::string> notify_system_error(platform::NotificationService& notifications,
                                        std::string_view message) {
  // A message that is empty or only Unicode white space sends nothing and succeeds. Otherwise the
  // trimmed text is sent with kProductDisplayName as the first text.
  const std::string_view text = trim_unicode(message);
  if (text.empty()) {
    return Done{};
  }
  return notifications.notify(std::string(kProductDisplayName), std::string(text));
}

}  // namespace brisko::app
