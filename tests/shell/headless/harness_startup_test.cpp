// Start-up, the terms gate, windows, tray and hotkey, driven through brisko-harness as the desktop
// and the pages would drive the program.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "fake_bw/fake_bw.hpp"
#include "harness/harness_client.hpp"

namespace brisko::testing {
namespace {

using json = nlohmann::ordered_json;
using Names = std::vector<std::string>;

// Builds the preferences file text with the given terms version accepted at "1" and no session
// time-to-live. The hotkey is spliced in raw, so it must already be JSON text, such as the default
// "null" or a quoted string like "\"Ctrl+Alt+K\"".
std::string preferences_with(const std::string& terms_version, const std::string& hotkey = "null") {
  return R"({"terms":{"version":")" + terms_version +
         R"(","accepted_at":"1"},"session_ttl_min":null,"hotkey":)" + hotkey + "}";
}

// Options whose preferences accept "2026-02-16", the version the start-up tests treat as current,
// so the terms gate stays shut. The env map adds variables for the harness, and a nullopt value is
// the case the flag test prints as unset.
HarnessOptions accepted(std::map<std::string, std::optional<std::string>> env = {}) {
  return HarnessOptions{std::move(env), preferences_with("2026-02-16")};
}

json window_state(bool visible, bool focusable, bool focused) {
  return {{"visible", visible}, {"focusable", focusable}, {"focused", focused}};
}

// Collects the harness's output lines up to, but not including, the first line equal to
// {"ready":true}, so callers see only what start-up emitted. If no ready line exists, every line
// is returned.
std::vector<json> lines_before_ready(const Harness& h) {
  std::vector<json> before;
  for (const auto& line : h.lines()) {
    if (line == json{{"ready", true}}) {
      break;
    }
    before.push_back(line);
  }
  return before;
}

// A default Harness starts with no preferences file, so the terms count as not accepted.
TEST(HarnessStartup, WithoutPreferencesHidesTheOverlayAndOpensTheTerms) {
  Harness h;
  ASSERT_TRUE(h.ready());
  EXPECT_EQ(event_names(lines_before_ready(h)), Names{"terms-window-opened"});
  const json shell = h.query_shell();
  // The hidden overlay is still focusable here. After a toggle hides it, all three flags are
  // false.
  EXPECT_EQ(shell["windows"]["main"], window_state(false, true, false));
  EXPECT_EQ(shell["windows"]["terms"], window_state(true, true, true));
  // The default hotkey and the tray are in place even while the gate holds the overlay back.
  EXPECT_EQ(shell["hotkeys"], json::array({"Alt+Shift+P"}));
  EXPECT_EQ(shell["tray"], json::array({"toggle", "settings", "quit"}));
  EXPECT_EQ(shell["notifications"], json::array());
  // Set-up reads the preferences and never writes them.
  EXPECT_FALSE(h.preferences_text().has_value());
}

// With the acceptance on file, nothing is emitted before ready and the shell holds the main window
// alone.
TEST(HarnessStartup, WithTheCurrentTermsShowsTheOverlayAndNothingElse) {
  Harness h(accepted());
  ASSERT_TRUE(h.ready());
  EXPECT_TRUE(lines_before_ready(h).empty());
  const json windows = h.query_shell()["windows"];
  EXPECT_EQ(windows, json({{"main", window_state(true, true, true)}}));
}

// What the preferences file holds beside the acceptance decides whether it still counts: only
// white space may follow the value, and unknown keys are skipped whatever they hold.
TEST(HarnessStartup, TheAcceptanceCountsOnlyInAFileThatReadsWhole) {
  // The acceptance fragment that each case wraps; only what follows it decides the outcome.
  const std::string terms = R"("terms":{"version":"2026-02-16","accepted_at":"1"})";
  struct Case {
    const char* what;
    std::string file;
    bool gate_opens;
  };
  // In the NUL case the gate opens, because the bytes after the closing brace keep the file from
  // reading whole. The two unknown keys hold a number past double range and an unpaired UTF-16
  // surrogate, and in both the acceptance still counts.
  const Case cases[] = {
      {"a NUL byte and more after the value", "{" + terms + "}" + std::string(1, '\0') + "garbage",
       true},
      {"an unknown key holding 1e400", "{" + terms + R"(,"x":1e400})", false},
      {"an unknown key holding a lone surrogate", "{" + terms + R"(,"x":"\ud800"})", false},
  };
  for (const Case& c : cases) {
    // Each case starts its own harness with just that file, so one case's outcome cannot carry
    // into the next.
    Harness h(HarnessOptions{{}, c.file});
    ASSERT_TRUE(h.ready()) << c.what;
    EXPECT_EQ(event_names(lines_before_ready(h)),
              c.gate_opens ? Names{"terms-window-opened"} : Names{})
        << c.what;
  }
}

// An older acceptance counts only for its own version: terms_is_accepted compares the asked
// version with the stored one, so the gate opens for the current version.
TEST(HarnessStartup, AnOlderAcceptedVersionStillOpensTheGate) {
  Harness h(HarnessOptions{{}, preferences_with("2025-01-01")});
  EXPECT_EQ(event_names(lines_before_ready(h)), Names{"terms-window-opened"});
  EXPECT_EQ(h.ok("terms_is_accepted", {{"version", "2025-01-01"}}), true);
  EXPECT_EQ(h.ok("terms_is_accepted", {{"version", "2026-02-16"}}), false);
}

// The cases show the rule. Outer blanks are trimmed and case is ignored, so " Yes " and "on" read
// true, while "2", "y", the empty text, "0" and an unset variable read false.
TEST(HarnessStartup, StartupFlagsAreReadFromTheEnvironment) {
  struct Case {
    std::optional<std::string> debug;
    bool expected;
  };
  for (const Case& c : {Case{" Yes ", true}, Case{"on", true}, Case{"2", false}, Case{"y", false},
                        Case{"", false}, Case{"0", false}, Case{std::nullopt, false}}) {
    // The other two flags keep fixed values, "TRUE" reading true and "off" reading false, so each
    // case varies only debug.
    Harness h(accepted({{"BRISKO_DEBUG", c.debug},
                        {"BRISKO_PRO_FEATURES", "TRUE"},
                        {"BRISKO_EXPERIMENTAL", "off"}}));
    EXPECT_EQ(h.ok("app_get_flags"),
              json({{"debug", c.expected}, {"proFeatures", true}, {"experimental", false}}))
        << c.debug.value_or("(unset)");
  }
}

TEST(HarnessStartup, AFlagThatIsNotUnicodeIsFalse) {
  // The bytes 0xFF 0xFE are not valid UTF-8; the flag reads false and the harness still answers.
  Harness h(accepted({{"BRISKO_DEBUG", std::string("\xff\xfe")}}));
  EXPECT_EQ(h.ok("app_get_flags")["debug"], false);
}

TEST(HarnessStartup, FreshSettingsSnapshot) {
  Harness h(accepted());
  // The snapshot is compared as dumped text, so key order and the nulls of a fresh start are
  // checked too. sessionTtlMin reads 1440 even though the file stores null.
  EXPECT_EQ(
      h.ok("settings_get_snapshot").dump(),
      R"({"signedIn":false,"userEmail":null,"serverUrl":null,"lastSyncUnix":null,"sessionTtlMin":1440,)"
      R"("hotkey":"Alt+Shift+P"})");
}

// ---- windows and their events

TEST(HarnessWindows, ToggleShowMainAndDismissSendTheirEventsInOrder) {
  Harness h(accepted());
  // mark() notes where the output stands, so events_since returns only the events emitted after
  // it.
  const auto start = h.mark();
  h.ok("toggle_overlay");  // visible at start: hides
  // After a hide, the overlay is neither visible, focusable nor focused.
  EXPECT_EQ(h.query_shell()["windows"]["main"], window_state(false, false, false));
  h.ok("toggle_overlay");  // shows again
  EXPECT_EQ(h.query_shell()["windows"]["main"], window_state(true, true, true));
  h.ok("show_main");  // already visible: the show path runs again
  h.ok("dismiss_overlay_for_copy");
  h.ok("dismiss_overlay_main_only");
  // Events may arrive after a command's answer; waiting for idle makes sure all five are in before
  // comparing.
  h.wait_idle();
  // Each command emits its event even when the window is already in that state, as with show_main
  // on a shown overlay and the second dismiss on a hidden one.
  EXPECT_EQ(h.events_since(start), (Names{"overlay-hidden", "overlay-shown", "overlay-shown",
                                          "overlay-hidden", "overlay-hidden"}));
}

// Counts the fake bw runs whose arguments are exactly {"status"}, the check that a shown overlay
// makes on a held session.
std::size_t status_runs(const FakeBw& bw) {
  std::size_t count = 0;
  for (const auto& run : bw.runs()) {
    count += run.args == std::vector<std::string>{"status"} ? 1U : 0U;
  }
  return count;
}

TEST(HarnessWindows, EveryShowOfTheOverlayRevalidatesTheHeldSession) {
  // Unlock answers with a session key. Every other run, status included, answers with an unlocked
  // status that carries an e-mail.
  FakeBw bw;
  bw.on({"--raw", "unlock", "--passwordenv", "BW_PASSWORD", "--nointeraction"},
        FakeBwResponse{"c2Vzc2lvbi1rZXktMTIzNDU2Nzg5MA=="});
  bw.otherwise(FakeBwResponse{R"({"status":"unlocked","userEmail":"a@b.c","serverUrl":null})"});
  Harness h(accepted());
  // Without a session, neither hiding nor showing runs status.
  h.ok("toggle_overlay");  // hides: no check, and none without a session either
  h.ok("toggle_overlay");
  h.wait_idle();
  EXPECT_EQ(status_runs(bw), 0U);
  ASSERT_TRUE(h.invoke("bw_unlock", {{"password", "hunter2"}}).contains("ok"));
  h.ok("toggle_overlay");  // hides
  h.wait_idle();
  EXPECT_EQ(status_runs(bw), 0U);
  h.ok("toggle_overlay");              // shows
  h.ok("show_main");                   // shows again
  h.request({{"hotkey", "pressed"}});  // hides
  h.wait_idle();
  // The two shows after the unlock, the toggle and show_main, give two status runs. The hides
  // before and after add none.
  EXPECT_EQ(status_runs(bw), 2U);
  // The e-mail from the status answer reaches the settings snapshot.
  EXPECT_EQ(h.ok("settings_get_snapshot")["userEmail"], "a@b.c");
}

TEST(HarnessWindows, ClosingTheOverlayOnlyHidesIt) {
  Harness h(accepted());
  const auto start = h.mark();
  // The main window's close request is refused ({"closed":false}) and turned into a hide, with its
  // event.
  EXPECT_EQ(h.request({{"window_event", {{"label", "main"}, {"event", "close_requested"}}}})["ok"],
            json({{"closed", false}}));
  EXPECT_EQ(h.events_since(start), Names{"overlay-hidden"});
  EXPECT_EQ(h.query_shell()["windows"]["main"], window_state(false, false, false));
}

TEST(HarnessWindows, SettingsWindowIsBuiltOnceAndBuiltAnewAfterClosing) {
  Harness h(accepted());
  EXPECT_EQ(h.ok("open_settings"), nullptr);
  EXPECT_EQ(h.query_shell()["windows"]["settings"], window_state(true, true, true));
  // With the overlay now focused, the tray item must bring the open settings window back to the
  // front rather than build a second one. The count of two windows checks this.
  h.ok("show_main");  // the overlay takes the focus
  EXPECT_EQ(h.request({{"tray", "settings"}})["ok"], nullptr);
  h.wait_idle();
  const json windows = h.query_shell()["windows"];
  EXPECT_EQ(windows.size(), 2U);
  EXPECT_EQ(windows["settings"], window_state(true, true, true));
  // Closing settings really closes it ({"closed":true}) and removes it from the shell, so the next
  // open_settings builds it anew.
  EXPECT_EQ(
      h.request({{"window_event", {{"label", "settings"}, {"event", "close_requested"}}}})["ok"],
      json({{"closed", true}}));
  EXPECT_FALSE(h.query_shell()["windows"].contains("settings"));
  EXPECT_EQ(h.ok("open_settings"), nullptr);
  EXPECT_TRUE(h.query_shell()["windows"].contains("settings"));
}

TEST(HarnessWindows, WindowBuildFailuresReachThePageAsPlainText) {
  Harness h(accepted());
  // Makes the next settings build fail; the null further down clears the injected failure.
  h.request({{"fail", {{"window_build", "settings"}}}});
  const json answer = h.invoke("open_settings");
  ASSERT_TRUE(answer.contains("err"));
  // The failure reaches the caller as a plain string and leaves no half-built window.
  EXPECT_TRUE(answer["err"].is_string());
  EXPECT_FALSE(h.query_shell()["windows"].contains("settings"));
  h.request({{"fail", {{"window_build", nullptr}}}});
  EXPECT_EQ(h.ok("open_settings"), nullptr);
}

TEST(HarnessWindows, OpenTermsAnnouncesEveryOpening) {
  Harness h(accepted());
  const auto start = h.mark();
  h.ok("open_terms");
  // A second open of an already shown terms window still emits terms-window-opened.
  h.ok("open_terms");
  EXPECT_EQ(h.events_since(start), (Names{"terms-window-opened", "terms-window-opened"}));
  EXPECT_EQ(h.query_shell()["windows"]["terms"], window_state(true, true, true));
}

TEST(HarnessWindows, WindowCommandsNeedTheirCallingWindow) {
  Harness h(accepted());
  // The third argument names the calling window. No settings window exists, so the command is
  // refused and the overlay keeps its state.
  const json answer = h.invoke("toggle_overlay", json::object(), "settings");  // no such window
  ASSERT_TRUE(answer.contains("err"));
  EXPECT_TRUE(answer["err"].is_string());
  EXPECT_EQ(h.query_shell()["windows"]["main"], window_state(true, true, true));
}

// ---- the terms gate on every path to the overlay and the settings window

TEST(HarnessTermsGate, EveryPathOpensTheTermsWhileTheyAreNotAccepted) {
  // A default Harness has no acceptance, so every path below must stop at the gate.
  Harness h;
  for (const json& request : {json{{"invoke", "toggle_overlay"}}, json{{"invoke", "show_main"}},
                              json{{"invoke", "open_settings"}}, json{{"tray", "toggle"}},
                              json{{"tray", "settings"}}, json{{"hotkey", "pressed"}}}) {
    // Destroying the terms window first makes each path open it again, so exactly one
    // terms-window-opened is expected per path.
    h.request({{"window_event", {{"label", "terms"}, {"event", "destroyed"}}}});
    const auto start = h.mark();
    h.request(request);
    h.wait_idle();
    EXPECT_EQ(h.events_since(start), Names{"terms-window-opened"}) << request.dump();
    const json windows = h.query_shell()["windows"];
    EXPECT_EQ(windows["main"]["visible"], false) << request.dump();
    EXPECT_FALSE(windows.contains("settings")) << request.dump();
    EXPECT_EQ(windows["terms"], window_state(true, true, true)) << request.dump();
  }
}

TEST(HarnessTermsGate, ATermsWindowThatCannotOpenBringsBackWhatWasShown) {
  // Settings are opened, the acceptance is cleared, and the terms build is set to fail. The toggle
  // then emits nothing, both shown windows stay visible, and no terms window is left.
  Harness h(accepted());
  h.ok("open_settings");
  h.ok("terms_clear_acceptance");
  h.request({{"fail", {{"window_build", "terms"}}}});
  const auto start = h.mark();
  h.ok("toggle_overlay");
  EXPECT_TRUE(h.events_since(start).empty());
  const json windows = h.query_shell()["windows"];
  EXPECT_EQ(windows["main"]["visible"], true);
  EXPECT_EQ(windows["settings"]["visible"], true);
  EXPECT_FALSE(windows.contains("terms"));
}

TEST(HarnessTermsGate, AcceptAndContinueShowsTheOverlayWithoutOverlayShown) {
  Harness h;
  // Fixes the driven clock so the stored acceptance time, Unix seconds written as a string, can be
  // compared exactly.
  h.request({{"clock", {{"set_unix", 1111111109}}}});
  const auto start = h.mark();
  EXPECT_EQ(h.ok("terms_accept_and_continue", {{"version", "2026-02-16"}}, "terms"), nullptr);
  h.wait_idle();
  // Only terms-accepted is emitted: the overlay is shown without an overlay-shown event.
  EXPECT_EQ(h.events_since(start), Names{"terms-accepted"});
  const json windows = h.query_shell()["windows"];
  EXPECT_EQ(windows["main"], window_state(true, true, true));
  // The terms window is hidden, not destroyed.
  EXPECT_EQ(windows["terms"]["visible"], false);
  // The file is rewritten with a two-space indent, keeping the null time-to-live and the null
  // hotkey.
  EXPECT_EQ(h.preferences_text(),
            "{\n  \"terms\": {\n    \"version\": \"2026-02-16\",\n    \"accepted_at\": "
            "\"1111111109\"\n  },\n"
            "  \"session_ttl_min\": null,\n  \"hotkey\": null\n}");
  EXPECT_EQ(h.ok("terms_get_acceptance_status", {{"version", "2026-02-16"}}).dump(),
            R"({"accepted":true,"accepted_at":"1111111109"})");
  // A different version reads as not accepted, with a null time.
  EXPECT_EQ(h.ok("terms_get_acceptance_status", {{"version", "2020-01-01"}}).dump(),
            R"({"accepted":false,"accepted_at":null})");
  EXPECT_EQ(h.ok("terms_dismiss_if_accepted", json::object(), "terms"), true);
}

TEST(HarnessTermsGate, SavedAcceptanceTextsAreStoredAsSent) {
  Harness h;
  // The acceptedAt text is stored exactly as sent, with its leading blank, quote and newline,
  // escaped only as JSON requires.
  EXPECT_EQ(h.ok("terms_save_acceptance", {{"version", "2026-02-16"}, {"acceptedAt", " a\"b\n"}}),
            nullptr);
  EXPECT_EQ(h.preferences_text(),
            "{\n  \"terms\": {\n    \"version\": \"2026-02-16\",\n    \"accepted_at\": \" "
            "a\\\"b\\n\"\n  },\n"
            "  \"session_ttl_min\": null,\n  \"hotkey\": null\n}");
  EXPECT_EQ(h.ok("terms_dismiss_if_accepted", json::object(), "terms"), true);
  EXPECT_EQ(h.query_shell()["windows"]["terms"]["visible"], false);
  // Clearing writes terms as null rather than removing the key, and from then on
  // dismiss_if_accepted answers false.
  EXPECT_EQ(h.ok("terms_clear_acceptance"), nullptr);
  EXPECT_EQ(h.preferences_text(),
            "{\n  \"terms\": null,\n  \"session_ttl_min\": null,\n  \"hotkey\": null\n}");
  EXPECT_EQ(h.ok("terms_dismiss_if_accepted", json::object(), "terms"), false);
}

TEST(HarnessTermsGate, NotifyAcceptedShowsTheOverlayWhateverIsStored) {
  Harness h;
  const auto start = h.mark();
  // Notifying emits terms-accepted and shows the overlay even though no acceptance is stored.
  EXPECT_EQ(h.ok("terms_notify_accepted", json::object(), "terms"), nullptr);
  EXPECT_EQ(h.events_since(start), Names{"terms-accepted"});
  EXPECT_EQ(h.query_shell()["windows"]["main"], window_state(true, true, true));
}

// The page's own close hook may not be in place yet: the core decides the close either way.
TEST(HarnessTermsGate, ClosingTheTermsUnacceptedIsADisagree) {
  // 2020-01-01 is older than the current version, so start-up opens the terms window.
  Harness h(HarnessOptions{{}, preferences_with("2020-01-01")});
  ASSERT_EQ(h.query_shell()["windows"]["terms"]["visible"], true);
  // The close is refused as a window close but taken as a disagree. The program exits with code 0,
  // and the file keeps terms as null, dropping the older acceptance.
  EXPECT_EQ(h.request({{"window_event", {{"label", "terms"}, {"event", "close_requested"}}}})["ok"],
            json({{"closed", false}}));
  EXPECT_EQ(h.wait_exit(), 0);
  EXPECT_EQ(h.preferences_text(),
            "{\n  \"terms\": null,\n  \"session_ttl_min\": null,\n  \"hotkey\": null\n}");
}

TEST(HarnessTermsGate, ClosingTheTermsOnceAcceptedOnlyClosesTheirWindow) {
  Harness h(accepted());
  // With the current acceptance stored, a terms window opened on request closes for real and the
  // acceptance stays.
  EXPECT_EQ(h.ok("open_terms"), nullptr);
  EXPECT_EQ(h.request({{"window_event", {{"label", "terms"}, {"event", "close_requested"}}}})["ok"],
            json({{"closed", true}}));
  EXPECT_FALSE(h.query_shell()["windows"].contains("terms"));
  EXPECT_EQ(h.ok("terms_is_accepted", {{"version", "2026-02-16"}}), true);
}

TEST(HarnessTermsGate, AClockBefore1970StoresNothing) {
  Harness h;
  // A negative Unix time puts the driven clock before 1970. Accepting then fails with this error
  // text passed through as is, and no file is written.
  h.request({{"clock", {{"set_unix", -5}}}});
  EXPECT_EQ(h.invoke("terms_accept", {{"version", "2026-02-16"}})["err"],
            "second time provided was later than self");
  EXPECT_FALSE(h.preferences_text().has_value());
}

TEST(HarnessTermsGate, AFailedWriteIsAPlainTextAndChangesNothing) {
  // A file where the preferences folder should be: every write fails, even for root.
  Harness h;
  // The file takes the place of the preferences folder inside config, so creating that folder and
  // writing into it both fail whatever the process's rights.
  std::filesystem::create_directories(h.root() / "config");
  { std::ofstream(h.preferences_path().parent_path()) << "in the way"; }
  const auto start = h.mark();
  // Both accepting commands, called from the terms window, must answer with a string error.
  for (const char* command : {"terms_accept", "terms_accept_and_continue"}) {
    const json answer = h.invoke(command, {{"version", "2026-02-16"}}, "terms");
    ASSERT_TRUE(answer.contains("err")) << command;
    EXPECT_TRUE(answer["err"].is_string()) << command;
  }
  // A failed write emits nothing and records no acceptance. It also leaves the overlay hidden
  // behind the open terms.
  EXPECT_TRUE(h.events_since(start).empty());
  EXPECT_EQ(h.ok("terms_is_accepted", {{"version", "2026-02-16"}}), false);
  const json windows = h.query_shell()["windows"];
  EXPECT_EQ(windows["main"]["visible"], false);
  EXPECT_EQ(windows["terms"]["visible"], true);
}

// ---- tray

TEST(HarnessTray, QuitEndsWithExitCodeZero) {
  FakeBw bw;
  // Holding a session at quit still gives a clean exit; the last output line is the exit line with
  // code 0.
  bw.on({"unlock", "--raw"}, FakeBwResponse{"c2Vzc2lvbi1rZXktMTIzNDU2Nzg5MA=="});
  bw.otherwise(FakeBwResponse{R"({"status":"unlocked"})"});
  Harness h(accepted());
  h.invoke("bw_unlock", {{"password", "hunter2"}});
  EXPECT_EQ(h.request({{"tray", "quit"}})["ok"], nullptr);
  EXPECT_EQ(h.wait_exit(), 0);
  EXPECT_EQ(h.lines().back(), json({{"exit", 0}}));
}

// A refresh is three bw runs of up to two minutes each; quitting must not wait for them, leave
// any of them running, or store what they list.
TEST(HarnessTray, QuitDuringASlowRefreshEndsTheCliAndExitsAtOnce) {
  // Each listing takes twenty seconds, far longer than a quit should take; the bound further down
  // is half of that.
  constexpr int kListingMs = 20'000;
  FakeBw bw;
  bw.on({"unlock", "--raw"}, FakeBwResponse{"c2Vzc2lvbi1rZXktMTIzNDU2Nzg5MA=="});
  bw.on({"status"}, FakeBwResponse{R"({"userEmail":"ann@example.com","status":"unlocked"})"});
  bw.on({"sync"}, FakeBwResponse{"Syncing complete."});
  bw.on({"list", "items"}, FakeBwResponse{.out = R"([{"id":"a1"}])", .delay_ms = kListingMs});
  Harness h(accepted());
  h.invoke("bw_unlock", {{"password", "hunter2"}});
  // send returns the request id at once without waiting for the answer, so the refresh is still
  // running while the test goes on.
  const std::int64_t refresh = h.send({{"invoke", "vault_refresh"}});
  const auto listing_started = [&bw] {
    for (const FakeBwRun& run : bw.runs()) {
      if (run.args == std::vector<std::string>{"list", "items"}) return true;
    }
    return false;
  };
  // Polls every 20 ms until the fake bw records the listing run, so the quit lands while that run
  // is in flight. If the deadline passes first, the assertion after the loop ends the test.
  const auto deadline = std::chrono::steady_clock::now() + Harness::kTimeout;
  while (!listing_started() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(listing_started());

  const auto quit_at = std::chrono::steady_clock::now();
  EXPECT_EQ(h.request({{"tray", "quit"}})["ok"], nullptr);
  EXPECT_EQ(h.wait_exit(), 0);
  const auto took = std::chrono::steady_clock::now() - quit_at;
  // Well before the listing would have ended on its own; the figure itself is in the log.
  EXPECT_LT(took, std::chrono::milliseconds(kListingMs / 2));
  // The measured time goes to the test's recorded properties and to standard output.
  RecordProperty(
      "quit_to_exit_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  std::printf(
      "quit to exit: %lld ms\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

  // The refresh was answered before the exit, with a rejection: nothing was stored.
  bool answered = false;
  // Finds the refresh's answer by its id among all output lines; that answer must exist and carry
  // err.
  for (const json& line : h.lines()) {
    if (line.contains("id") && line["id"] == refresh) {
      answered = true;
      EXPECT_TRUE(line.contains("err")) << line.dump();
    }
  }
  EXPECT_TRUE(answered);
  for (const FakeBwRun& run : bw.runs()) {
    // kill with signal 0 only checks the pid, and ESRCH means no such process, so every bw run
    // must have ended. Any other result, EPERM included, fails the check.
    EXPECT_TRUE(::kill(static_cast<pid_t>(run.pid), 0) != 0 && errno == ESRCH)
        << "bw " << run.args.front() << " (pid " << run.pid << ") is still running";
  }
}

TEST(HarnessTray, UnknownItemsDoNothing) {
  Harness h(accepted());
  const auto start = h.mark();
  // Tray item names are matched exactly. "Quit" is ignored and the harness keeps running, as the
  // single overlay-hidden from the next toggle shows.
  EXPECT_EQ(h.request({{"tray", "Quit"}})["ok"], nullptr);
  EXPECT_EQ(h.request({{"tray", "toggle"}})["ok"], nullptr);
  EXPECT_EQ(h.events_since(start), Names{"overlay-hidden"});
}

// ---- the global hotkey

TEST(HarnessHotkey, APressTogglesAndTheReleaseChangesNothing) {
  Harness h(accepted());
  const auto start = h.mark();
  // Each hotkey report is answered with the registered combination. Only presses toggle, so the
  // release adds no event.
  EXPECT_EQ(h.request({{"hotkey", "pressed"}})["ok"], "Alt+Shift+P");
  EXPECT_EQ(h.request({{"hotkey", "released"}})["ok"], "Alt+Shift+P");
  EXPECT_EQ(h.request({{"hotkey", "pressed"}})["ok"], "Alt+Shift+P");
  h.wait_idle();
  EXPECT_EQ(h.events_since(start), (Names{"overlay-hidden", "overlay-shown"}));
}

TEST(HarnessHotkey, TheSavedHotkeyIsTriedFirstAndTheDefaultsFollow) {
  struct Case {
    std::string saved;
    std::string registered;
  };
  // Outer blanks are trimmed, inner ones are kept, and letter case stays as saved. A text that
  // fails the rule, lacks a key, or has no service key falls back to Alt+Shift+P.
  for (const Case& c :
       {Case{R"("Ctrl+Alt+K")", "Ctrl+Alt+K"},
        Case{R"("  Ctrl + Alt + K ")", "Ctrl + Alt + K"},  // outer blanks only
        Case{R"("Alt+K")", "Alt+Shift+P"},                 // fails the rule
        Case{R"("Ctrl+Alt+Shift")", "Alt+Shift+P"},        // no key
        Case{R"("alt+shift+p")", "alt+shift+p"},           // first spelling wins
        Case{R"("Ctrl+Alt+Foo+Bar")", "Alt+Shift+P"}}) {   // valid, but no service key
    Harness h(HarnessOptions{{}, preferences_with("2026-02-16", c.saved)});
    EXPECT_EQ(h.query_shell()["hotkeys"], json::array({c.registered})) << c.saved;
    // The snapshot shows the same text that was registered.
    EXPECT_EQ(h.ok("settings_get_snapshot")["hotkey"], c.registered) << c.saved;
  }
}

TEST(HarnessHotkey, ClosingTheSettingsWindowBringsBackTheWithdrawnHotkey) {
  Harness h(accepted());
  h.ok("open_settings");
  // Starting a recording withdraws the registered hotkey: none remain, and a press is answered
  // with an error.
  const json start =
      h.ok("settings_hotkey_workflow",
           {{"action", {{"kind", "startRecording"}, {"sessionId", "s1"}}}}, "settings");
  EXPECT_EQ(start.dump(), R"({"recording":true,"sessionId":"s1","hotkey":"Alt+Shift+P"})");
  EXPECT_EQ(h.query_shell()["hotkeys"], json::array());
  EXPECT_EQ(h.request({{"hotkey", "pressed"}})["err"], "no hotkey registered");
  EXPECT_EQ(
      h.request({{"window_event", {{"label", "settings"}, {"event", "close_requested"}}}})["ok"],
      json({{"closed", true}}));
  EXPECT_EQ(h.query_shell()["hotkeys"], json::array({"Alt+Shift+P"}));
  // The ended session cannot start again, from a settings window built anew.
  h.ok("open_settings");
  // Here the action arrives as an array with the same session id; the answer shows no recording
  // and the default hotkey.
  EXPECT_EQ(h.ok("settings_hotkey_workflow", {{"action", json::array({"startRecording", "s1"})}},
                 "settings")
                .dump(),
            R"({"recording":false,"sessionId":null,"hotkey":"Alt+Shift+P"})");
}

TEST(HarnessHotkey, RefusedTextsFallBackInOrderIgnoringCase) {
  struct Case {
    json refused;
    json registered;
  };
  // Refusal ignores case. Refusing "alt+SHIFT+p" rules out Alt+Shift+P and leaves
  // CommandOrControl+Shift+P; refusing both leaves nothing registered and a null hotkey in the
  // snapshot.
  for (const Case& c :
       {Case{json::array({"alt+SHIFT+p"}), json::array({"CommandOrControl+Shift+P"})},
        Case{json::array({"ALT+SHIFT+P", "commandorcontrol+shift+p"}), json::array()}}) {
    Harness h(accepted());
    h.ok("open_settings");
    h.ok("settings_hotkey_workflow",
         {{"action", {{"kind", "startRecording"}, {"sessionId", "s1"}}}}, "settings");
    // From here on the hotkey service refuses these texts. Destroying the settings window then
    // registers again, falling back through the defaults.
    h.request({{"hotkey_service", {{"refuse", c.refused}}}});
    h.request({{"window_event", {{"label", "settings"}, {"event", "destroyed"}}}});
    EXPECT_EQ(h.query_shell()["hotkeys"], c.registered) << c.refused.dump();
    const json expected = c.registered.empty() ? json(nullptr) : c.registered[0];
    EXPECT_EQ(h.ok("settings_get_snapshot")["hotkey"], expected) << c.refused.dump();
  }
}

TEST(HarnessHotkey, AResetWhileTheDefaultIsHeldStoresTheSecondDefault) {
  Harness h(accepted());
  // With Alt+Shift+P refused, a reset lands on the second default. It registers that one and
  // stores it in the preferences, keeping the terms as they were.
  h.request({{"hotkey_service", {{"refuse", {"Alt+Shift+P"}}}}});
  EXPECT_EQ(h.ok("settings_reset_hotkey", json::object(), "main").dump(),
            R"({"recording":false,"sessionId":null,"hotkey":"CommandOrControl+Shift+P"})");
  EXPECT_EQ(h.query_shell()["hotkeys"], json::array({"CommandOrControl+Shift+P"}));
  EXPECT_EQ(
      h.preferences_text(),
      "{\n  \"terms\": {\n    \"version\": \"2026-02-16\",\n    \"accepted_at\": \"1\"\n  },\n"
      "  \"session_ttl_min\": null,\n  \"hotkey\": \"CommandOrControl+Shift+P\"\n}");
}

// ---- the harness's own input handling

TEST(HarnessProtocol, BadLinesAreAnsweredAndTheHarnessGoesOn) {
  Harness h(accepted());
  // A line that is not JSON, and a line with no id, both get an "error" answer.
  EXPECT_TRUE(h.send_raw("not json").contains("error"));
  EXPECT_TRUE(h.send_raw(R"({"invoke":"show_main"})").contains("error"));
  // An unknown request that has an id is answered under that id with a string err.
  const json unknown = h.send_raw(R"({"id":77,"bogus":1})");
  EXPECT_EQ(unknown["id"], 77);
  EXPECT_TRUE(unknown["err"].is_string());
  // After the bad lines, the harness still answers normally.
  EXPECT_EQ(h.ok("terms_is_accepted", {{"version", "2026-02-16"}}), true);
}

}  // namespace
}  // namespace brisko::testing
