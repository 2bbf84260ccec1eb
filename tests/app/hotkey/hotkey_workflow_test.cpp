/*
 * Drives the settings window's recording workflow through settings_hotkey_workflow,
 * settings_reset_hotkey and the close and failure helpers. They share one PreferencesState backed
 * by a temporary preferences.json, one HotkeyState and one FakeHotkeyService. A recording session
 * withdraws the current hotkey while it lasts. Commit registers and stores a new one, while
 * cancel, closing the window or a failed commit puts the previous one back. Ended session ids are
 * remembered, and a start with one answers idle without touching the service.
 */
#include "app/hotkey/hotkey_workflow.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/hotkey/hotkey_registration.hpp"
#include "app/preferences/preferences_store.hpp"
#include "fake_hotkey_service.hpp"
#include "temp_folder.hpp"

namespace brisko {
namespace {

using ::testing::ElementsAre;
using testing::FakeHotkeyService;
using ::testing::IsEmpty;
using testing::TempFolder;

// The first and second defaults that the start-up and reset fallbacks try in this order.
const std::string kAlt(DEFAULT_HOTKEY);
const std::string kCtrl(SECOND_DEFAULT_HOTKEY);

// Expected answers: recording carries the open session's id, idle has a null sessionId, and both
// carry current_hotkey.
HotkeyWorkflowResponse recording(const std::string& id, std::optional<std::string> hotkey) {
  return HotkeyWorkflowResponse{true, id, std::move(hotkey)};
}
HotkeyWorkflowResponse idle(std::optional<std::string> hotkey) {
  return HotkeyWorkflowResponse{false, std::nullopt, std::move(hotkey)};
}

// Starts with "Alt+Shift+P" registered, as after a first start-up, and no preferences file.
class WorkflowTest : public ::testing::Test {
 protected:
  // With no preferences file, the first start-up must register kAlt; the log is then cleared so
  // each test sees only its own calls.
  void SetUp() override {
    ASSERT_EQ(register_saved_hotkey(*preferences, hotkeys, service, handler), kAlt);
    service.calls.clear();
  }

  HotkeyWorkflowResult start(const std::string& id) { return run(StartRecording{id}); }
  HotkeyWorkflowResult cancel(const std::string& id) { return run(CancelRecording{id}); }
  HotkeyWorkflowResult commit(const std::string& id, const std::string& shortcut) {
    return run(CommitRecording{id, shortcut});
  }
  HotkeyWorkflowResult run(const HotkeyWorkflowAction& action) {
    return settings_hotkey_workflow(*preferences, hotkeys, service, handler, action);
  }
  HotkeyWorkflowResult reset() {
    return settings_reset_hotkey(*preferences, hotkeys, service, handler);
  }
  // Makes every later write of preferences.json fail: its folder's parent is a regular file.
  void break_preferences_file() {
    testing::write_text(temp / "file", "x");
    // Only the path held in memory changes; stored_hotkey still reads the old location under temp.
    preferences->preferences_path = temp / "file" / "preferences.json";
  }
  std::optional<std::string> stored_hotkey() {
    return read_preferences_file(temp / "preferences.json").hotkey;
  }

  TempFolder temp;
  // Declared after temp, and members are built in declaration order, so the folder exists when
  // preferences are loaded from it.
  std::unique_ptr<PreferencesState> preferences = load_preferences_at(temp / "preferences.json");
  HotkeyState hotkeys;
  FakeHotkeyService service;
  int toggles = 0;
  // Counts presses only, so one fake press adds exactly one toggle, which shows a restored
  // registration carries this handler.
  platform::HotkeyHandler handler = [this](const std::string&, platform::HotkeyEventState state) {
    if (state == platform::HotkeyEventState::kPressed) ++toggles;
  };
};

// Answers matches a successful result equal to the expected response; Rejects matches a failure
// whose error equals the text, converted to std::string so string_view constants compare.
MATCHER_P(Answers, expected, "") { return arg.ok() && arg.value() == expected; }
MATCHER_P(Rejects, text, "") { return !arg.ok() && arg.error() == std::string(text); }

// A repeated start with the open id answers again without a second unregister, which the fake
// would answer with Failure.
TEST_F(WorkflowTest, StartingTwiceWithTheSameIdWithdrawsTheHotkeyOnce) {
  EXPECT_THAT(start("a"), Answers(recording("a", kAlt)));
  EXPECT_THAT(start("a"), Answers(recording("a", kAlt)));
  EXPECT_THAT(service.calls, ElementsAre("unregister " + kAlt));
  EXPECT_THAT(service.registered(), IsEmpty());
  EXPECT_EQ(hotkeys.current_hotkey, kAlt);  // the text is kept while withdrawn
}

TEST_F(WorkflowTest, StartWithoutAnyHotkeyWithdrawsNothing) {
  set_current_hotkey(hotkeys, std::nullopt);
  EXPECT_THAT(start("a"), Answers(recording("a", std::nullopt)));
  EXPECT_THAT(service.calls, IsEmpty());
}

// Only one session records at a time; the refusal leaves session a open and able to commit.
TEST_F(WorkflowTest, SecondSessionIsRefusedWhileOneRecords) {
  ASSERT_TRUE(start("a").ok());
  EXPECT_THAT(start("b"), Rejects(HOTKEY_IN_PROGRESS_ERROR));
  EXPECT_EQ(hotkeys.recording_session_id, "a");
  EXPECT_THAT(commit("a", "Ctrl+Alt+K"), Answers(idle("Ctrl+Alt+K")));
}

// Cancel registers kAlt again and remembers a as ended, so a later start with a answers idle and
// makes no call.
TEST_F(WorkflowTest, CancelledIdCannotStartAgain) {
  ASSERT_TRUE(start("a").ok());
  EXPECT_THAT(cancel("a"), Answers(idle(kAlt)));
  EXPECT_THAT(service.registered(), ElementsAre(kAlt));
  service.calls.clear();
  EXPECT_THAT(start("a"), Answers(idle(kAlt)));
  EXPECT_EQ(hotkeys.recording_session_id, std::nullopt);
  EXPECT_THAT(service.calls, IsEmpty());
}

// A cancel naming another id leaves the open session alone but marks that id ended, so b cannot
// start later; while idle, cancelling c likewise only records c.
TEST_F(WorkflowTest, CancelOfAnotherIdLeavesTheActiveSessionAndEndsThatId) {
  ASSERT_TRUE(start("a").ok());
  service.calls.clear();
  EXPECT_THAT(cancel("b"), Answers(recording("a", kAlt)));
  EXPECT_THAT(service.calls, IsEmpty());
  ASSERT_TRUE(cancel("a").ok());
  EXPECT_THAT(start("b"), Answers(idle(kAlt)));

  // Idle, a cancel of a fresh id only remembers it.
  service.calls.clear();
  EXPECT_THAT(cancel("c"), Answers(idle(kAlt)));
  EXPECT_THAT(service.calls, IsEmpty());
  EXPECT_THAT(start("c"), Answers(idle(kAlt)));
}

struct CommitRejection {
  std::string shortcut;
  std::string_view error;
};

class CommitRejectionTest : public WorkflowTest,
                            public ::testing::WithParamInterface<CommitRejection> {};

// A shortcut refused before registration keeps the session open and the hotkey withdrawn, so the
// same id may retry.
TEST_P(CommitRejectionTest, LeavesTheSessionRecordingSoTheSameIdCanCommit) {
  ASSERT_TRUE(start("a").ok());
  EXPECT_THAT(commit("a", GetParam().shortcut), Rejects(GetParam().error));
  EXPECT_EQ(hotkeys.recording_session_id, "a");
  EXPECT_THAT(service.registered(), IsEmpty());
  EXPECT_THAT(commit("a", "Ctrl+Alt+K"), Answers(idle("Ctrl+Alt+K")));
}

// Blank text, where trimming also counts Unicode spaces, gives HOTKEY_EMPTY_ERROR; anything else
// that fails validate_hotkey gives HOTKEY_RULE_ERROR.
INSTANTIATE_TEST_SUITE_P(
    Workflow, CommitRejectionTest,
    ::testing::Values(CommitRejection{"", HOTKEY_EMPTY_ERROR},
                      CommitRejection{" \t\n", HOTKEY_EMPTY_ERROR},
                      CommitRejection{"\xE3\x80\x80", HOTKEY_EMPTY_ERROR},  // ideographic space
                      CommitRejection{"Alt+P", HOTKEY_RULE_ERROR},
                      CommitRejection{"Alt+Shift", HOTKEY_RULE_ERROR},
                      CommitRejection{"+", HOTKEY_RULE_ERROR}));

// Commit needs the open session's id. Idle, another id and a cancelled id are all refused, and
// none of them changes the registration or the file.
TEST_F(WorkflowTest, CommitOutsideTheActiveSessionIsRefused) {
  EXPECT_THAT(commit("a", "Ctrl+Alt+K"), Rejects(HOTKEY_SESSION_ENDED_ERROR));  // idle
  ASSERT_TRUE(start("a").ok());
  EXPECT_THAT(commit("b", "Ctrl+Alt+K"), Rejects(HOTKEY_SESSION_ENDED_ERROR));
  EXPECT_EQ(hotkeys.recording_session_id, "a");
  ASSERT_TRUE(cancel("a").ok());
  EXPECT_THAT(commit("a", "Ctrl+Alt+K"), Rejects(HOTKEY_SESSION_ENDED_ERROR));
  EXPECT_THAT(service.registered(), ElementsAre(kAlt));
  EXPECT_EQ(stored_hotkey(), std::nullopt);
}

// The shortcut is trimmed before it is registered, stored and shown, and the committed id ends.
TEST_F(WorkflowTest, CommitRegistersAndStoresTheTrimmedText) {
  ASSERT_TRUE(start("a").ok());
  EXPECT_THAT(commit("a", "  Ctrl+Alt+K \n"), Answers(idle("Ctrl+Alt+K")));
  EXPECT_THAT(service.registered(), ElementsAre("Ctrl+Alt+K"));
  EXPECT_EQ(hotkeys.current_hotkey, "Ctrl+Alt+K");
  EXPECT_EQ(stored_hotkey(), "Ctrl+Alt+K");
  EXPECT_EQ(preferences->preferences.hotkey, "Ctrl+Alt+K");
  EXPECT_THAT(start("a"), Answers(idle("Ctrl+Alt+K")));  // the committed id has ended
  ASSERT_TRUE(service.press("Ctrl+Alt+K"));
  EXPECT_EQ(toggles, 1);
}

// The answer and current_hotkey show the bound trigger while the file keeps the recorded text. The
// next start withdraws under the shown text.
TEST_F(WorkflowTest, CommitBoundToAnotherTriggerShowsItAndStoresWhatWasRecorded) {
  service.rebound = {{"Ctrl+Alt+K", "Ctrl+Alt+J"}};
  ASSERT_TRUE(start("a").ok());
  EXPECT_THAT(commit("a", "Ctrl+Alt+K"), Answers(idle("Ctrl+Alt+J")));
  EXPECT_EQ(hotkeys.current_hotkey, "Ctrl+Alt+J");
  EXPECT_EQ(stored_hotkey(), "Ctrl+Alt+K");
  // The next recording withdraws it under the text shown.
  EXPECT_THAT(start("b"), Answers(recording("b", "Ctrl+Alt+J")));
  EXPECT_THAT(service.registered(), IsEmpty());
}

// A refused registration ends the session and registers kAlt again with the same handler; nothing
// is stored and no file is created.
TEST_F(WorkflowTest, RefusedCommitBringsThePreviousHotkeyBack) {
  service.refused = {"Ctrl+Alt+K"};
  ASSERT_TRUE(start("a").ok());
  EXPECT_THAT(commit("a", "Ctrl+Alt+K"), Rejects(HOTKEY_UNAVAILABLE_ERROR));
  EXPECT_THAT(service.registered(), ElementsAre(kAlt));
  EXPECT_EQ(hotkeys.current_hotkey, kAlt);
  EXPECT_EQ(hotkeys.recording_session_id, std::nullopt);
  EXPECT_EQ(preferences->preferences.hotkey, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(temp / "preferences.json"));
  ASSERT_TRUE(service.press(kAlt));
  EXPECT_EQ(toggles, 1);
}

// A failed save ends the session with the OS error in the text, leaves kAlt as the only
// registration and keeps the in-memory preference empty.
TEST_F(WorkflowTest, CommitThatCannotBeSavedLeavesNothingNewRegistered) {
  break_preferences_file();
  ASSERT_TRUE(start("a").ok());
  EXPECT_THAT(commit("a", "Ctrl+Alt+K"),
              Rejects("Failed to save hotkey preference: Not a directory (os error 20)"));
  EXPECT_THAT(service.registered(), ElementsAre(kAlt));
  EXPECT_EQ(hotkeys.current_hotkey, kAlt);
  EXPECT_EQ(hotkeys.recording_session_id, std::nullopt);
  EXPECT_EQ(preferences->preferences.hotkey, std::nullopt);
}

// Reset ends the open session, registers and stores kAlt, and marks a as ended.
TEST_F(WorkflowTest, ResetWhileRecordingEndsTheSessionAndStoresTheDefault) {
  ASSERT_TRUE(start("a").ok());
  EXPECT_THAT(reset(), Answers(idle(kAlt)));
  EXPECT_THAT(service.registered(), ElementsAre(kAlt));
  EXPECT_EQ(stored_hotkey(), kAlt);
  EXPECT_THAT(start("a"), Answers(idle(kAlt)));
}

// Reset falls back like start-up: with kAlt held elsewhere it registers and stores kCtrl.
TEST_F(WorkflowTest, ResetFallsBackWhenTheDefaultIsHeldElsewhere) {
  ASSERT_TRUE(start("a").ok());
  ASSERT_TRUE(commit("a", "Ctrl+Alt+K").ok());
  service.refused = {kAlt};
  EXPECT_THAT(reset(), Answers(idle(kCtrl)));
  EXPECT_THAT(service.registered(), ElementsAre(kCtrl));
  EXPECT_EQ(hotkeys.current_hotkey, kCtrl);
  EXPECT_EQ(stored_hotkey(), kCtrl);
}

// With both defaults refused, reset fails, and the committed text stays registered, current and
// stored.
TEST_F(WorkflowTest, ResetWithBothDefaultsHeldRestoresThePrevious) {
  ASSERT_TRUE(start("a").ok());
  ASSERT_TRUE(commit("a", "Ctrl+Alt+K").ok());
  service.refused = {kAlt, kCtrl};
  EXPECT_THAT(reset(), Rejects(DEFAULT_HOTKEY_UNAVAILABLE_ERROR));
  EXPECT_THAT(service.registered(), ElementsAre("Ctrl+Alt+K"));
  EXPECT_EQ(hotkeys.current_hotkey, "Ctrl+Alt+K");
  EXPECT_EQ(stored_hotkey(), "Ctrl+Alt+K");
}

// A failed save on reset leaves the previous text registered, current and in memory.
TEST_F(WorkflowTest, ResetThatCannotBeSavedWithdrawsTheDefault) {
  ASSERT_TRUE(start("a").ok());
  ASSERT_TRUE(commit("a", "Ctrl+Alt+K").ok());
  break_preferences_file();
  EXPECT_THAT(reset(), Rejects("Failed to save hotkey preference: Not a directory (os error 20)"));
  EXPECT_THAT(service.registered(), ElementsAre("Ctrl+Alt+K"));
  EXPECT_EQ(hotkeys.current_hotkey, "Ctrl+Alt+K");
  EXPECT_EQ(preferences->preferences.hotkey, "Ctrl+Alt+K");
}

// oldest plus s0 to s14 fill the sixteen places, so oldest still counts as ended; cancelling s15
// drops it, and it can record again.
TEST_F(WorkflowTest, OldestEndedIdCanStartAgainAfterSixteenMore) {
  ASSERT_TRUE(cancel("oldest").ok());
  for (int i = 0; i < 16; ++i) {
    const std::string id = "s" + std::to_string(i);
    ASSERT_THAT(start(id), Answers(recording(id, kAlt)));
    ASSERT_TRUE(cancel(id).ok());
    if (i == 14) {
      EXPECT_THAT(start("oldest"), Answers(idle(kAlt)));  // 15 more: still ended
    }
  }
  EXPECT_THAT(start("oldest"), Answers(recording("oldest", kAlt)));
}

// Closing while idle makes no call. Closing during a session re-registers the withdrawn text with
// the handler and ends the session, so a late commit with its id is refused.
TEST_F(WorkflowTest, ClosingTheSettingsWindowBringsTheWithdrawnHotkeyBack) {
  end_recording_on_settings_close(hotkeys, service, handler);  // idle: nothing happens
  EXPECT_THAT(service.calls, IsEmpty());

  ASSERT_TRUE(start("a").ok());
  end_recording_on_settings_close(hotkeys, service, handler);
  EXPECT_THAT(service.registered(), ElementsAre(kAlt));
  EXPECT_EQ(hotkeys.current_hotkey, kAlt);
  EXPECT_EQ(hotkeys.recording_session_id, std::nullopt);
  EXPECT_THAT(commit("a", "Ctrl+Alt+K"), Rejects(HOTKEY_SESSION_ENDED_ERROR));
  ASSERT_TRUE(service.press(kAlt));
  EXPECT_EQ(toggles, 1);
}

// The helper returns the error text to report and leaves current_hotkey set to the text it was
// given.
TEST_F(WorkflowTest, RestoreAfterRegisterFailureGivesTheUnavailableText) {
  EXPECT_EQ(restore_hotkey_after_register_failure(hotkeys, service, handler, "Ctrl+Alt+K"),
            HOTKEY_UNAVAILABLE_ERROR);
  EXPECT_EQ(hotkeys.current_hotkey, "Ctrl+Alt+K");
}

}  // namespace
}  // namespace brisko
