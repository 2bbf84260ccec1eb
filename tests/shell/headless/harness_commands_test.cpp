// The command set as the pages reach it: every name answered, the shell's own rejections for
// unknown names and unusable arguments, the three rejection forms, notifications and the
// settings commands, through brisko-harness.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_bw/fake_bw.hpp"
#include "harness/harness_client.hpp"

namespace brisko::testing {
namespace {

using json = nlohmann::ordered_json;

// The preferences every test here starts from: terms accepted and both session_ttl_min and hotkey
// null. The test at 552 compares the stored text with this string character for character to prove
// nothing was written.
const std::string kAcceptedPreferences =
    R"({"terms":{"version":"2026-02-16","accepted_at":"1"},"session_ttl_min":null,"hotkey":null})";

// Each test varies only the environment it passes, such as BRISKO_DEBUG or BRISKO_BW_PATH. The
// preferences stay those above.
HarnessOptions accepted(std::map<std::string, std::optional<std::string>> env = {}) {
  return HarnessOptions{std::move(env), kAcceptedPreferences};
}

// The order matters to the test at 525: quit_app must come last, because invoking it ends the
// harness and later names would go unanswered.
const std::vector<std::string> kCommandNames = {"notify_system_error",
                                                "show_main",
                                                "toggle_overlay",
                                                "dismiss_overlay_for_copy",
                                                "dismiss_overlay_main_only",
                                                "open_settings",
                                                "open_terms",
                                                "terms_is_accepted",
                                                "terms_get_acceptance_status",
                                                "terms_save_acceptance",
                                                "terms_accept",
                                                "terms_accept_and_continue",
                                                "terms_clear_acceptance",
                                                "terms_notify_accepted",
                                                "terms_dismiss_if_accepted",
                                                "app_get_flags",
                                                "settings_get_snapshot",
                                                "settings_set_session_ttl_min",
                                                "settings_hotkey_workflow",
                                                "settings_reset_hotkey",
                                                "bw_check",
                                                "bw_status",
                                                "bw_sync",
                                                "vault_refresh",
                                                "vault_search",
                                                "vault_totp_codes",
                                                "vault_copy_password",
                                                "vault_copy_card_number",
                                                "vault_copy_username",
                                                "vault_copy_url",
                                                "vault_copy_totp",
                                                "vault_copy_card_cvv",
                                                "vault_copy_card_holder",
                                                "vault_copy_card_brand",
                                                "vault_copy_card_exp_month",
                                                "vault_copy_card_exp_year",
                                                "vault_get_last_sync",
                                                "bw_login",
                                                "bw_login_apikey",
                                                "bw_unlock",
                                                "bw_logout",
                                                "quit_app"};

TEST(HarnessCommands, EveryNameOfTheSetIsAnsweredByItsCommand) {
  // The count is pinned so that a name dropped from or added to the list fails here rather than
  // going untested.
  ASSERT_EQ(kCommandNames.size(), 42U);
  FakeBw bw;
  // Every bw call fails with exit code 1 and "not today" on stderr, so a command that reaches bw
  // still gets an answer, an err one.
  bw.otherwise(FakeBwResponse{"", "not today", 1});
  Harness h(accepted());
  for (const auto& name : kCommandNames) {
    // Called with no arguments, many commands answer with a missing-key rejection. That passes,
    // because the only thing checked is that the name was found.
    const json answer = h.invoke(name);
    ASSERT_TRUE(answer.contains("ok") || answer.contains("err")) << name;
    // An object rejection comes from a command body, so it cannot be the not-found text. Only
    // string rejections are compared.
    if (answer.contains("err") && answer["err"].is_string()) {
      EXPECT_NE(answer["err"], "command " + name + " not found") << name;
    }
  }
  EXPECT_EQ(h.wait_exit(), 0);  // quit_app came last
}

TEST(HarnessCommands, NamesOutsideTheSetAreTheShellsAndTouchNothing) {
  Harness h(accepted());
  // A snapshot of the shell's state, compared at the end to show that unknown names changed
  // nothing.
  const json before = h.query_shell();
  const auto start = h.mark();
  // Name matching is exact: a change of case, a leading or trailing space, a prefix, or the empty
  // name is each unknown.
  for (const std::string name : {"Toggle_overlay", "TOGGLE_OVERLAY", "toggle_overlay ",
                                 " toggle_overlay", "toggle", "quit", "", "vault_copy"}) {
    EXPECT_EQ(h.invoke(name)["err"], "command " + name + " not found") << '"' << name << '"';
  }
  // No event may appear after the mark.
  EXPECT_TRUE(h.events_since(start).empty());
  EXPECT_EQ(h.query_shell(), before);
}

TEST(HarnessCommands, UnusableArgumentsAreRejectedBeforeTheBodyRuns) {
  struct Case {
    std::string command;
    json args;
    std::string key;
  };
  // Each case breaks one key. 1e3 is rejected for minutes even though its value is whole, because
  // it arrives as a JSON double. Action kinds are matched with exact case, and commitRecording
  // with only a sessionId is also unusable.
  const std::vector<Case> cases = {
      {"settings_set_session_ttl_min", {{"minutes", 1440.5}}, "minutes"},
      {"settings_set_session_ttl_min", {{"minutes", -1}}, "minutes"},
      {"settings_set_session_ttl_min", {{"minutes", 1e3}}, "minutes"},
      {"settings_set_session_ttl_min", {{"minutes", "240"}}, "minutes"},
      {"settings_set_session_ttl_min", {{"minutes", nullptr}}, "minutes"},
      {"settings_set_session_ttl_min", {{"minutes", 18446744073709551615.0 * 2}}, "minutes"},
      {"vault_search", {{"query", 5}}, "query"},
      {"vault_search", {{"query", "git"}, {"limit", "5"}}, "limit"},
      {"vault_search", {{"query", "git"}, {"limit", 2.5}}, "limit"},
      {"vault_totp_codes", {{"itemIds", "a"}}, "itemIds"},
      {"vault_totp_codes", {{"itemIds", {"a", 1}}}, "itemIds"},
      {"vault_copy_password", {{"itemId", nullptr}}, "itemId"},
      {"terms_save_acceptance", {{"version", "v"}, {"acceptedAt", false}}, "acceptedAt"},
      {"settings_hotkey_workflow", {{"action", 5}}, "action"},
      {"settings_hotkey_workflow", {{"action", {{"kind", "bogus"}, {"sessionId", "s"}}}}, "action"},
      {"settings_hotkey_workflow",
       {{"action", {{"kind", "StartRecording"}, {"sessionId", "s"}}}},
       "action"},
      {"settings_hotkey_workflow",
       {{"action", {{"kind", "commitRecording"}, {"sessionId", "s"}}}},
       "action"},
      {"settings_hotkey_workflow", {{"action", json::array({"startRecording"})}}, "action"},
      {"bw_unlock", {{"password", 12345}}, "password"},
  };
  Harness h(accepted());
  for (const Case& c : cases) {
    const json answer = h.invoke(c.command, c.args);
    // Asserted rather than expected, because the lines below read answer["err"].
    ASSERT_TRUE(answer.contains("err")) << c.command << ' ' << c.args.dump();
    const std::string prefix = "invalid args `" + c.key + "` for command `" + c.command + "`: ";
    ASSERT_TRUE(answer["err"].is_string()) << answer.dump();
    // Only the prefix up to the colon is compared. The text after it is the parser's own detail.
    EXPECT_EQ(answer["err"].get<std::string>().substr(0, prefix.size()), prefix) << c.args.dump();
  }
  // Nothing was stored, nothing recorded, nothing withdrawn.
  EXPECT_EQ(h.preferences_text(), kAcceptedPreferences);
  // With session_ttl_min stored as null, the snapshot reports 1440, so this shows the rejected
  // minutes were not stored.
  EXPECT_EQ(h.ok("settings_get_snapshot")["sessionTtlMin"], 1440);
  // The hotkey list still holds the default binding, so no hotkey workflow action took effect.
  EXPECT_EQ(h.query_shell()["hotkeys"], json::array({"Alt+Shift+P"}));
}

TEST(HarnessCommands, AMissingKeyIsNamedWithItsCommand) {
  Harness h(accepted());
  // The key is named together with its command. In the second call, version is present, so
  // acceptedAt is the key reported.
  EXPECT_EQ(h.invoke("notify_system_error")["err"],
            "command notify_system_error missing required key message");
  EXPECT_EQ(h.invoke("terms_save_acceptance", {{"version", "v"}})["err"],
            "command terms_save_acceptance missing required key acceptedAt");
  EXPECT_EQ(h.invoke("settings_set_session_ttl_min")["err"],
            "command settings_set_session_ttl_min missing required key minutes");
  // The bodies never ran, so notify_system_error posted no notification.
  EXPECT_EQ(h.query_shell()["notifications"], json::array());
}

TEST(HarnessCommands, OptionalArgumentsAbsentOrNullAreNotGiven) {
  FakeBw bw;
  // Every bw call prints this text, so bw_unlock succeeds and the vault can be searched.
  bw.otherwise(FakeBwResponse{"c2Vzc2lvbi1rZXktMTIzNDU2Nzg5MA=="});
  Harness h(accepted());
  const json unlocked = h.invoke("bw_unlock", {{"password", "hunter2"}});
  ASSERT_TRUE(unlocked.contains("ok")) << unlocked.dump();
  const json with_null = h.invoke("vault_search", {{"query", "git"}, {"limit", nullptr}});
  const json without = h.invoke("vault_search", {{"query", "git"}});
  ASSERT_TRUE(with_null.contains("ok")) << with_null.dump();
  // A null limit must behave exactly like an absent one, whatever the search returns.
  EXPECT_EQ(with_null["ok"], without["ok"]);
}

TEST(HarnessCommands, TheThreeRejectionForms) {
  // Pointing BRISKO_BW_PATH at a path that does not exist makes the bridge report bw as missing.
  Harness h(accepted({{"BRISKO_BW_PATH", "/nonexistent/bw"}}));
  // A vault-bridge command: the CommandError object.
  EXPECT_EQ(h.invoke("bw_status")["err"].dump(),
            R"({"kind":"missing","message":"Bitwarden CLI (bw) not found in PATH"})");
  // A shell command: the error text as a JSON string.
  EXPECT_EQ(h.invoke("settings_set_session_ttl_min", {{"minutes", 60}})["err"],
            "Unsupported timeout value");
  // The shell's own text for a name it does not know.
  EXPECT_EQ(h.invoke("bw_Status")["err"], "command bw_Status not found");
}

TEST(HarnessCommands, SystemErrorNotifications) {
  Harness h(accepted());
  // A message made only of whitespace, including a no-break space, answers null and posts nothing.
  EXPECT_EQ(h.ok("notify_system_error", {{"message", " \t\u00a0 "}}), nullptr);
  // The message is trimmed at both ends before it becomes the notification body.
  EXPECT_EQ(h.ok("notify_system_error", {{"message", "  Vault is locked or session expired \n"}}),
            nullptr);
  EXPECT_EQ(h.query_shell()["notifications"],
            json::array({{{"title", "Brisko"}, {"body", "Vault is locked or session expired"}}}));
  // Injects a failure into the notification service. The service's text comes back as the err
  // string.
  h.request({{"fail", {{"notifications", "service down"}}}});
  EXPECT_EQ(h.invoke("notify_system_error", {{"message", "x"}})["err"], "service down");
  // Null clears the injected failure. That leaves 2 notifications: the trimmed one and "y"; "x"
  // failed and was not recorded.
  h.request({{"fail", {{"notifications", nullptr}}}});
  EXPECT_EQ(h.ok("notify_system_error", {{"message", "y"}}), nullptr);
  EXPECT_EQ(h.query_shell()["notifications"].size(), 2U);
}

TEST(HarnessCommands, SessionTimeToLiveChoicesFollowTheDebugFlag) {
  struct Case {
    bool debug;
    std::uint64_t minutes;
    bool stored;
  };
  // Without debug, 2 and 60 are refused while 240 and 10080 are stored. With debug, 2 is allowed
  // but 0 still is not.
  for (const Case& c : {Case{false, 2, false}, Case{true, 2, true}, Case{false, 60, false},
                        Case{true, 0, false}, Case{false, 240, true}, Case{false, 10080, true}}) {
    // A fresh harness for each case, so a value stored by one case cannot show up in the next.
    Harness h(accepted({{"BRISKO_DEBUG", c.debug ? "1" : "0"}}));
    const json answer = h.invoke("settings_set_session_ttl_min", {{"minutes", c.minutes}});
    const std::string label = std::to_string(c.minutes) + (c.debug ? " debug" : "");
    if (c.stored) {
      EXPECT_EQ(answer["ok"], nullptr) << label;
      EXPECT_EQ(h.ok("settings_get_snapshot")["sessionTtlMin"], c.minutes) << label;
    } else {
      EXPECT_EQ(answer["err"], "Unsupported timeout value") << label;
      // A refused value leaves the snapshot at its 1440 default.
      EXPECT_EQ(h.ok("settings_get_snapshot")["sessionTtlMin"], 1440) << label;
    }
  }
}

TEST(HarnessCommands, TwoRefreshesBothAnswer) {
  FakeBw bw;
  bw.otherwise(FakeBwResponse{"[]"});
  Harness h(accepted());
  // Both requests are sent before either answer is awaited, so the second arrives while the first
  // may still be running. Each id must still get its own answer.
  const auto first = h.send({{"invoke", "vault_refresh"}});
  const auto second = h.send({{"invoke", "vault_refresh"}});
  const json a = h.wait_answer(first);
  const json b = h.wait_answer(second);
  EXPECT_TRUE(a.contains("ok") || a.contains("err"));
  EXPECT_TRUE(b.contains("ok") || b.contains("err"));
}

// Requests written just before the input ends are still taken and answered, a task's included,
// before the harness exits.
TEST(HarnessCommands, RequestsBeforeTheEndOfInputAreAllAnswered) {
  FakeBw bw;
  // The 200 ms delay keeps bw_check running when input closes, so the exit must wait for it.
  bw.on({"--version"}, FakeBwResponse{.out = "2026.9.0", .delay_ms = 200});
  bw.otherwise(FakeBwResponse{"", "not today", 1});
  Harness h(accepted());
  const std::int64_t check = h.send({{"invoke", "bw_check"}});
  const std::int64_t refresh = h.send({{"invoke", "vault_refresh"}});
  const std::int64_t flags = h.send({{"invoke", "app_get_flags"}});
  // Closing input asks the harness to end. All three requests must be answered before the exit
  // code appears.
  h.close_input();
  EXPECT_EQ(h.wait_exit(), 0);
  std::map<std::int64_t, json> answers;
  for (const json& line : h.lines()) {
    // Lines without an id, such as events, are skipped. Answers are keyed by id because they may
    // come in any order here.
    if (line.contains("id")) answers[line["id"].get<std::int64_t>()] = line;
  }
  EXPECT_EQ(answers[check]["ok"], json({{"version", "2026.9.0"}}));
  // The fallback bw rule fails, so the refresh must answer with err, but it must still answer.
  EXPECT_TRUE(answers[refresh].contains("err")) << answers[refresh].dump();
  EXPECT_TRUE(answers[flags].contains("ok")) << answers[flags].dump();
}

// The headless shell's loop keeps the desktop shells' order: what arrives while a command waits
// for `bw` is answered after it, in the order it came.
TEST(HarnessCommandsOrdering, RequestsArrivingDuringASlowBwAreAnsweredAfterItInArrivalOrder) {
  FakeBw bw;
  // unlock takes 1.5 s and then fails, which holds the loop while the three later requests queue
  // behind it.
  bw.add(FakeBwRule{.match = FakeBwMatch::kPrefix,
                    .args = {"unlock"},
                    .responses = {FakeBwResponse{
                        .err = "Invalid master password.", .exit_code = 1, .delay_ms = 1500}}});
  // Every other bw call reports a locked vault.
  bw.otherwise(FakeBwResponse{R"({"status":"locked","userEmail":"a@example.com"})"});
  Harness h(accepted());
  // Ids in send order, including a tray request, which also gets an answer with an id.
  const std::vector<std::int64_t> sent = {
      h.send({{"invoke", "bw_unlock"}, {"args", {{"password", "not this one"}}}}),
      h.send({{"invoke", "app_get_flags"}}),
      h.send({{"tray", "settings"}}),
      h.send({{"invoke", "bw_status"}}),
  };
  // Every answer is awaited before the output is read, so the list below is complete.
  for (const std::int64_t id : sent) h.wait_answer(id);
  std::vector<std::int64_t> answered;
  // Ids are collected in the order the harness printed them.
  for (const json& line : h.lines()) {
    if (line.contains("id")) answered.push_back(line["id"].get<std::int64_t>());
  }
  // The print order must equal the send order: the slow unlock is first and the rest follow as
  // they arrived.
  EXPECT_EQ(answered, sent);
}

}  // namespace
}  // namespace brisko::testing
