/*
 * Tests for the settings commands. They check that app flags serialize in member order, that
 * settings_get_snapshot builds its snapshot from the auth, vault, preferences and hotkey states,
 * and which session TTL values settings_set_session_ttl_min stores depending on the debug flag.
 * The SettingsTest fixture gives each test a preferences state for a file that does not exist yet
 * and clears BRISKO_SESSION_TTL_MIN first.
 */
#include "app/settings/settings_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "app/preferences/preferences_store.hpp"
#include "temp_folder.hpp"

namespace brisko {
namespace {

using testing::TempFolder;

TEST(Settings, FlagsKeepTheirMemberOrder) {
  // AppFlags is positional: debug, proFeatures, experimental.
  EXPECT_EQ(to_json(app_get_flags(AppFlags{true, false, true})).dump(),
            R"({"debug":true,"proFeatures":false,"experimental":true})");
}

// A fresh start: nothing stored, nobody signed in, no refresh yet.
class SettingsTest : public ::testing::Test {
 protected:
  // Clears the variable before each test so every test starts without it.
  void SetUp() override {
#ifdef _WIN32
    ::_putenv_s("BRISKO_SESSION_TTL_MIN", "");  // an empty value removes the variable
#else
    ::unsetenv("BRISKO_SESSION_TTL_MIN");
#endif
  }

  // The debug flag is the only flag a test varies.
  SettingsSnapshot snapshot(bool debug = false) {
    return settings_get_snapshot(auth, vault, *preferences, hotkeys, AppFlags{debug, false, false});
  }

  TempFolder temp;
  // Members are initialized in declaration order, so temp exists before this initializer uses its
  // path. temp is also destroyed after preferences.
  std::unique_ptr<PreferencesState> preferences = load_preferences_at(temp / "preferences.json");
  AuthSnapshotState auth;
  VaultState vault;
  HotkeyState hotkeys;
};

TEST_F(SettingsTest, SnapshotOnAFreshStart) {
  // With nothing stored the snapshot reports a TTL of 1440, and the null fields still appear in
  // the JSON.
  EXPECT_EQ(to_json(snapshot()).dump(),
            R"({"signedIn":false,"userEmail":null,"serverUrl":null,"lastSyncUnix":null,)"
            R"("sessionTtlMin":1440,"hotkey":null})");
  hotkeys.current_hotkey = "Alt+Shift+P";
  EXPECT_EQ(snapshot().hotkey, "Alt+Shift+P");
}

TEST_F(SettingsTest, SnapshotCopiesEachState) {
  auth.snapshot = AuthSnapshot{true, "a@example.test", "https://vault.example.test"};
  vault.last_sync_unix = 1771200000;
  hotkeys.current_hotkey = "Ctrl+Alt+K";
  // The reported hotkey comes from current_hotkey alone.
  hotkeys.recording_session_id = "s";  // a recording still names the withdrawn hotkey
  EXPECT_EQ(to_json(snapshot()).dump(),
            R"({"signedIn":true,"userEmail":"a@example.test",)"
            R"("serverUrl":"https://vault.example.test","lastSyncUnix":1771200000,)"
            R"("sessionTtlMin":1440,"hotkey":"Ctrl+Alt+K"})");
}

struct TtlCase {
  std::uint64_t minutes;
  bool debug;
  bool accepted;
};

class TtlTest : public SettingsTest, public ::testing::WithParamInterface<TtlCase> {};

// An accepted value must reach both the file and the snapshot. A rejected one must leave the
// record empty and must not even create the file.
TEST_P(TtlTest, StoresOnlyTheOfferedChoices) {
  const auto [minutes, debug, accepted] = GetParam();
  const AppFlags flags{debug, false, false};
  const auto result = settings_set_session_ttl_min(*preferences, flags, minutes);
  if (accepted) {
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_preferences_file(temp / "preferences.json").session_ttl_min, minutes);
    EXPECT_EQ(snapshot(debug).session_ttl_min, minutes);
  } else {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), UNSUPPORTED_TIMEOUT_ERROR);
    EXPECT_EQ(preferences->preferences.session_ttl_min, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(temp / "preferences.json"));
  }
}

// 240, 480 and 1440 are accepted without debug, and 10080 is tried only with debug. 2 is accepted
// only with debug. 60, 0, 1, 10081 and the largest value are rejected either way.
INSTANTIATE_TEST_SUITE_P(
    Settings, TtlTest,
    ::testing::Values(TtlCase{240, false, true}, TtlCase{480, false, true},
                      TtlCase{1440, false, true}, TtlCase{10080, true, true},
                      TtlCase{2, false, false}, TtlCase{2, true, true}, TtlCase{60, false, false},
                      TtlCase{60, true, false}, TtlCase{0, false, false}, TtlCase{1, true, false},
                      TtlCase{10081, false, false},
                      TtlCase{std::numeric_limits<std::uint64_t>::max(), false, false}),
    [](const auto& test) {
      // Gives names such as "2" and "2_debug", so one value tried both ways still gets unique
      // names.
      return std::to_string(test.param.minutes) + (test.param.debug ? "_debug" : "");
    });

TEST_F(SettingsTest, UnwritableFileRejectsAndKeepsTheOldChoice) {
  ASSERT_TRUE(settings_set_session_ttl_min(*preferences, AppFlags{}, 240).ok());
  testing::write_text(temp / "file", "x");
  // The store is pointed under a regular file, so the next save fails on folder creation.
  preferences->preferences_path = temp / "file" / "preferences.json";

  const auto result = settings_set_session_ttl_min(*preferences, AppFlags{}, 480);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Not a directory (os error 20)");
  // After the failed save, memory and disk both still hold the earlier 240.
  EXPECT_EQ(snapshot().session_ttl_min, 240U);
  EXPECT_EQ(read_preferences_file(temp / "preferences.json").session_ttl_min, 240U);
}

TEST_F(SettingsTest, StoredDebugChoiceOutsideDebugModeFallsBack) {
  // A debug-only value stored directly, as a file could hold it.
  preferences->preferences.session_ttl_min = 2;
  // Outside debug mode the stored 2 is not shown, and the snapshot falls back to 1440.
  EXPECT_EQ(snapshot(false).session_ttl_min, 1440U);
  EXPECT_EQ(snapshot(true).session_ttl_min, 2U);
}

}  // namespace
}  // namespace brisko
