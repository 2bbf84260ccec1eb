/*
 * Pins down which hotkey texts are accepted and how one is registered at start-up against
 * FakeHotkeyService. validate_hotkey and is_modifier_token decide what counts as a valid
 * combination. register_hotkey_with_fallbacks tries the saved text and then the two defaults.
 * register_saved_hotkey does the same from PreferencesState and records the result in HotkeyState.
 * The last test covers the list of ended session ids.
 */
#include "app/hotkey/hotkey_registration.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/preferences/preferences_store.hpp"
#include "fake_hotkey_service.hpp"

namespace brisko {
namespace {

using ::testing::ElementsAre;
using testing::FakeHotkeyService;

struct ValidationCase {
  std::string text;
  bool valid;
};

class ValidationTest : public ::testing::TestWithParam<ValidationCase> {};

// The cases show only counts matter: pieces split on '+', trimmed of blanks including a no-break
// space, empties dropped, then at least two modifiers and at least one other piece; order, repeats
// and key names are not examined.
TEST_P(ValidationTest, NeedsTwoModifiersAndOneOtherKey) {
  const auto result = validate_hotkey(GetParam().text);
  EXPECT_EQ(result.ok(), GetParam().valid) << GetParam().text;
  if (!result.ok()) {
    EXPECT_EQ(result.error(), HOTKEY_RULE_ERROR);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hotkey, ValidationTest,
    ::testing::Values(ValidationCase{"Alt+Shift+P", true},
                      ValidationCase{"CommandOrControl+Shift+P", true},
                      ValidationCase{"CmdOrCtrl+Option+Space", true},
                      ValidationCase{"super+META+F1", true},
                      ValidationCase{"Alt + Shift + P", true},  // tokens trimmed
                      ValidationCase{"\xC2\xA0"
                                     "Alt\t+Shift+P\n",
                                     true},                        // Unicode blanks
                      ValidationCase{"Alt++Shift+P", true},        // empty pieces dropped
                      ValidationCase{"P+Shift+Alt", true},         // order not checked
                      ValidationCase{"Alt+Alt+P", true},           // repeats not checked
                      ValidationCase{"Ctrl+Shift+P+Q", true},      // two keys pass
                      ValidationCase{"Ctrl+Shift+NotAKey", true},  // key names not checked
                      ValidationCase{"Alt+P", false},              // one modifier
                      ValidationCase{"Alt+Shift+Ctrl", false},     // no key
                      ValidationCase{"Shift+P+Q", false},
                      ValidationCase{"Win+Alt+P", false},  // "win" is a key here
                      ValidationCase{"Alt+Shift", false}, ValidationCase{"P", false},
                      ValidationCase{"", false}, ValidationCase{"+ + +", false}));

// Only ASCII letter case is ignored; a trailing space, a hyphenated spelling, non-ASCII letters,
// "win", "altgr" or the empty text is not a modifier.
TEST(Hotkey, ModifierTokensIgnoreAsciiCaseOnly) {
  for (const char* token : {"alt", "CMD", "Ctrl", "meta", "Shift", "SUPER", "option", "Control",
                            "command", "CmdOrCtrl", "CommandOrControl"}) {
    EXPECT_TRUE(is_modifier_token(token)) << token;
  }
  for (const char* token : {"P", "ctrl ", "win", "altgr", "cmd-or-ctrl", "\xC3\x85lt", ""}) {
    EXPECT_FALSE(is_modifier_token(token)) << token;
  }
}

// preferred is the saved text, refused the texts the fake turns down, outcome the text left
// registered or none, attempts the texts tried in order.
struct FallbackCase {
  std::string name;
  std::optional<std::string> preferred;
  std::set<std::string> refused;
  std::optional<std::string> outcome;
  std::vector<std::string> attempts;
};

class FallbackTest : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(FallbackTest, TriesEachDistinctCandidateInOrder) {
  FakeHotkeyService service;
  service.refused = GetParam().refused;
  const auto outcome = register_hotkey_with_fallbacks(service, GetParam().preferred, {});
  EXPECT_EQ(outcome, GetParam().outcome);
  std::vector<std::string> attempts;
  // Each log entry is "register <text>", and dropping its first nine characters leaves the text;
  // an "unregister" entry would show up as a mismatched attempt.
  for (const std::string& call : service.calls) attempts.push_back(call.substr(9));
  EXPECT_EQ(attempts, GetParam().attempts);
  // At most one registration and no withdrawal.
  EXPECT_EQ(service.registered().size(), outcome ? 1U : 0U);
}

const std::string kAlt = "Alt+Shift+P";
const std::string kCtrl = "CommandOrControl+Shift+P";

// The cases show the candidates are the saved text trimmed at its ends if it passes
// validate_hotkey, then kAlt, then kCtrl. A blank or invalid saved text is skipped without an
// attempt. A default is skipped when it equals an earlier candidate ignoring ASCII case, so a
// refused "alt+shift+p" leaves kAlt untried. "CmdOrCtrl+Shift+P" differs from kCtrl in length, so
// kCtrl is still tried.
INSTANTIATE_TEST_SUITE_P(
    Hotkey, FallbackTest,
    ::testing::Values(
        FallbackCase{"NoneSaved", std::nullopt, {}, kAlt, {kAlt}},
        FallbackCase{"BlankSaved", "  \t", {}, kAlt, {kAlt}},
        FallbackCase{"SavedWins", "Ctrl+Alt+K", {}, "Ctrl+Alt+K", {"Ctrl+Alt+K"}},
        FallbackCase{"SavedTrimmedOutsideOnly",
                     "  Ctrl + Alt + K ",
                     {},
                     "Ctrl + Alt + K",
                     {"Ctrl + Alt + K"}},
        FallbackCase{"InvalidSavedSkippedSilently", "Alt+P", {}, kAlt, {kAlt}},
        FallbackCase{
            "LowerCaseDefaultTriedFirst", "alt+shift+p", {}, "alt+shift+p", {"alt+shift+p"}},
        FallbackCase{"LowerCaseDefaultRefusedSkipsItsDuplicate",
                     "alt+shift+p",
                     {"alt+shift+p"},
                     kCtrl,
                     {"alt+shift+p", kCtrl}},
        FallbackCase{"UpperCaseSecondDefault",
                     "COMMANDORCONTROL+SHIFT+P",
                     {"COMMANDORCONTROL+SHIFT+P", kAlt},
                     std::nullopt,
                     {"COMMANDORCONTROL+SHIFT+P", kAlt}},
        FallbackCase{"SpellingsDifferInLength",
                     "CmdOrCtrl+Shift+P",
                     {"CmdOrCtrl+Shift+P", kAlt},
                     kCtrl,
                     {"CmdOrCtrl+Shift+P", kAlt, kCtrl}},
        FallbackCase{"SavedAndFirstDefaultRefused",
                     "Ctrl+Alt+K",
                     {"Ctrl+Alt+K", kAlt},
                     kCtrl,
                     {"Ctrl+Alt+K", kAlt, kCtrl}},
        FallbackCase{"EverythingRefused",
                     "Ctrl+Alt+K",
                     {"Ctrl+Alt+K", kAlt, kCtrl},
                     std::nullopt,
                     {"Ctrl+Alt+K", kAlt, kCtrl}}),
    [](const auto& test) { return test.param.name; });

// The fake calls the handler given here, so one press delivers pressed then released. When every
// candidate is refused, current_hotkey stays empty and the saved preference is left as it was.
TEST(Hotkey, SavedHotkeyRegisteredAtStartWithTheGivenHandler) {
  FakeHotkeyService service;
  PreferencesState preferences;
  preferences.preferences.hotkey = "Ctrl+Alt+K";
  HotkeyState hotkeys;
  std::vector<platform::HotkeyEventState> events;
  const auto outcome = register_saved_hotkey(
      preferences, hotkeys, service,
      [&](const std::string&, platform::HotkeyEventState state) { events.push_back(state); });
  EXPECT_EQ(outcome, "Ctrl+Alt+K");
  EXPECT_EQ(hotkeys.current_hotkey, "Ctrl+Alt+K");
  ASSERT_TRUE(service.press("Ctrl+Alt+K"));
  EXPECT_THAT(events, ElementsAre(platform::HotkeyEventState::kPressed,
                                  platform::HotkeyEventState::kReleased));

  FakeHotkeyService busy;
  busy.refused = {"Ctrl+Alt+K", kAlt, kCtrl};
  HotkeyState none;
  EXPECT_EQ(register_saved_hotkey(preferences, none, busy, {}), std::nullopt);
  EXPECT_EQ(none.current_hotkey, std::nullopt);
  EXPECT_EQ(preferences.preferences.hotkey, "Ctrl+Alt+K");  // the preference stays as saved
}

// current_hotkey holds the trigger the fake reports as bound, not the text asked for. The fake's
// unregister_hotkey accepts that trigger by looking it up in rebound.
TEST(Hotkey, TriggerTheDesktopBoundInsteadBecomesTheCurrentHotkey) {
  FakeHotkeyService service;
  service.rebound = {{kAlt, "Ctrl+Alt+B"}};
  PreferencesState preferences;
  HotkeyState hotkeys;
  EXPECT_EQ(register_saved_hotkey(preferences, hotkeys, service, {}), "Ctrl+Alt+B");
  EXPECT_EQ(hotkeys.current_hotkey, "Ctrl+Alt+B");
  // The text shown is the one that withdraws the registration.
  EXPECT_TRUE(service.unregister_hotkey("Ctrl+Alt+B").ok());
  EXPECT_THAT(service.registered(), ::testing::IsEmpty());
}

// After s0 to s15, the repeated s0 neither moves nor duplicates. s16 goes to the back and drops s0
// from the front, which shows MAX_ENDED_SESSIONS is sixteen.
TEST(Hotkey, EndedSessionsKeepTheLatestSixteenWithoutRepeats) {
  HotkeyState state;
  for (int i = 0; i < 16; ++i) remember_ended_session(state, "s" + std::to_string(i));
  remember_ended_session(state, "s0");  // already there: nothing changes
  EXPECT_EQ(state.ended_sessions.size(), 16U);
  EXPECT_EQ(state.ended_sessions.front(), "s0");

  remember_ended_session(state, "s16");
  EXPECT_EQ(state.ended_sessions.size(), MAX_ENDED_SESSIONS);
  EXPECT_FALSE(is_ended_session(state, "s0"));
  EXPECT_TRUE(is_ended_session(state, "s1"));
  EXPECT_EQ(state.ended_sessions.back(), "s16");
  EXPECT_FALSE(is_ended_session(state, "S1"));  // compared byte for byte
}

}  // namespace
}  // namespace brisko
