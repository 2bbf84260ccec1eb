/*
 * Tests for the preferences store. They cover the path chosen from the platform folders, the exact
 * bytes save_preferences writes and their round trip through read_preferences_file, and how a
 * PreferencesState from load_preferences or load_preferences_at stays in step with its file. Each
 * save_terms_acceptance or change_preference call rewrites the whole record. A failed save must
 * leave the old file, no leftover temporary file, and the in-memory record as it was before that
 * call. POSIX-only tests force failures with a folder in the way, a file-size limit and dropped
 * privileges, and check that saving follows symlinks and keeps the file mode.
 */
#include "app/preferences/preferences_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <csignal>
#include <filesystem>
#include <string>

#include "temp_folder.hpp"

namespace brisko {
namespace {

using testing::folder_entries;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// The exact text for a record with nothing set. Every field is written as null rather than left
// out, the keys come in the order terms, session_ttl_min, hotkey, the indent is two spaces, and
// there is no trailing newline.
constexpr const char* kEmptyFile =
    "{\n"
    "  \"terms\": null,\n"
    "  \"session_ttl_min\": null,\n"
    "  \"hotkey\": null\n"
    "}";

// --- Where the file lives -------------------------------------------------------------------

struct PathCase {
  std::string name;
  // Given positionally in the cases below as config folder, data folder and temporary folder.
  platform::Folders folders;
  std::filesystem::path expected;
};

class PathTest : public ::testing::TestWithParam<PathCase> {};

// The config folder wins, then the data folder. Only the temporary folder gets a "brisko"
// subfolder, and an empty config string counts as absent, so {"", "/d/app", "/t"} gives
// "/d/app/preferences.json".
TEST_P(PathTest, FallsBackFromConfigToDataToTemporaryBrisko) {
  EXPECT_EQ(resolve_preferences_path(GetParam().folders), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Preferences, PathTest,
    ::testing::Values(
        PathCase{"Config", {"/c/app", "/d/app", "/t"}, "/c/app/preferences.json"},
        PathCase{"NoConfig", {std::nullopt, "/d/app", "/t"}, "/d/app/preferences.json"},
        PathCase{"EmptyConfig", {"", "/d/app", "/t"}, "/d/app/preferences.json"},
        PathCase{"OnlyTemp", {std::nullopt, std::nullopt, "/t"}, "/t/brisko/preferences.json"}),
    [](const auto& test) { return test.param.name; });

// With only a temporary folder, loading gives an empty record. The first save must create the
// "brisko" subfolder and the file inside it.
TEST(PreferencesStore, TemporaryFallbackHoldsTheSavedFile) {
  TempFolder temp;
  auto state = load_preferences(platform::Folders{std::nullopt, std::nullopt, temp.path()});
  EXPECT_EQ(state->preferences, UserPreferences{});
  ASSERT_TRUE(save_terms_acceptance(*state, "v", "1").ok());
  EXPECT_TRUE(std::filesystem::is_regular_file(temp / "brisko" / "preferences.json"));
}

// --- The bytes written ----------------------------------------------------------------------

struct LayoutCase {
  std::string name;
  UserPreferences preferences;
  std::string expected;
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// The written bytes must match exactly, and reading them back must give the same record, so the
// writer's escapes and the reader's decoding have to agree.
TEST_P(LayoutTest, WritesTheExactLayoutAndReadsItBack) {
  TempFolder temp;
  const auto path = temp / "preferences.json";
  ASSERT_TRUE(save_preferences(path, GetParam().preferences).ok());
  EXPECT_EQ(read_text(path), GetParam().expected);
  EXPECT_EQ(read_preferences_file(path), GetParam().preferences);
}

INSTANTIATE_TEST_SUITE_P(
    Preferences, LayoutTest,
    ::testing::Values(
        LayoutCase{"Empty", {}, kEmptyFile},
        LayoutCase{"All",
                   {TermsAcceptancePreference{"2026-02-16", "1771200000"}, 10080, "Alt+Shift+P"},
                   "{\n"
                   "  \"terms\": {\n"
                   "    \"version\": \"2026-02-16\",\n"
                   "    \"accepted_at\": \"1771200000\"\n"
                   "  },\n"
                   "  \"session_ttl_min\": 10080,\n"
                   "  \"hotkey\": \"Alt+Shift+P\"\n"
                   "}"},
        LayoutCase{"LargestTtl",
                   {std::nullopt, 18446744073709551615ULL, std::nullopt},
                   "{\n  \"terms\": null,\n  \"session_ttl_min\": 18446744073709551615,\n"
                   "  \"hotkey\": null\n}"},
        LayoutCase{"Escapes",
                   {TermsAcceptancePreference{"q\"b\\s/\b\f\n\r\t\x01\x1F\x7F",
                                              std::string("nul\0end", 7)},
                    0, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91+<>&'"},
                   "{\n"
                   "  \"terms\": {\n"
                   "    \"version\": \"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7F\",\n"
                   "    \"accepted_at\": \"nul\\u0000end\"\n"
                   "  },\n"
                   "  \"session_ttl_min\": 0,\n"
                   "  \"hotkey\": \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91+<>&'\"\n"
                   "}"}),
    [](const auto& test) { return test.param.name; });

// Each kind of change rewrites the whole file with the record as it now is.
TEST(PreferencesStore, EveryChangeRewritesTheWholeFile) {
  TempFolder temp;
  // The nested folders do not exist yet, so the first save must create them.
  const auto path = temp / "nested" / "folders" / "preferences.json";
  auto state = load_preferences_at(path);

  // After only the terms are saved, the other two fields still appear in the file, as null.
  ASSERT_TRUE(save_terms_acceptance(*state, "2026-02-16", "1771200000").ok());
  EXPECT_EQ(read_text(path),
            "{\n  \"terms\": {\n    \"version\": \"2026-02-16\",\n    \"accepted_at\": "
            "\"1771200000\"\n  },\n  \"session_ttl_min\": null,\n  \"hotkey\": null\n}");

  // change_preference takes a pointer to a member and a new value of that member's type, then
  // saves the whole record.
  ASSERT_TRUE(change_preference(*state, &UserPreferences::session_ttl_min,
                                std::optional<std::uint64_t>(240))
                  .ok());
  ASSERT_TRUE(
      change_preference(*state, &UserPreferences::hotkey, std::optional<std::string>("Ctrl+Alt+K"))
          .ok());
  EXPECT_EQ(read_text(path),
            "{\n  \"terms\": {\n    \"version\": \"2026-02-16\",\n    \"accepted_at\": "
            "\"1771200000\"\n  },\n  \"session_ttl_min\": 240,\n  \"hotkey\": \"Ctrl+Alt+K\"\n}");

  // An empty optional clears the field, and the file then shows null for it.
  ASSERT_TRUE(
      change_preference(*state, &UserPreferences::terms, std::optional<TermsAcceptancePreference>())
          .ok());
  EXPECT_EQ(read_text(path),
            "{\n  \"terms\": null,\n  \"session_ttl_min\": 240,\n  \"hotkey\": \"Ctrl+Alt+K\"\n}");
  // Only the target is left in the folder, so no temporary or backup file may survive a successful
  // save.
  EXPECT_THAT(folder_entries(path.parent_path()), ::testing::ElementsAre("preferences.json"));
}

// terms_version_accepted matches the stored version exactly: a trailing space or another version
// gives false. accepted_at is stored as given, with no format check.
TEST(PreferencesStore, TermsVersionComparedByteForByte) {
  TempFolder temp;
  auto state = load_preferences_at(temp / "preferences.json");
  EXPECT_FALSE(terms_version_accepted(*state, "2026-02-16"));
  ASSERT_TRUE(save_terms_acceptance(*state, "2026-02-16", "anything the page sent").ok());
  EXPECT_TRUE(terms_version_accepted(*state, "2026-02-16"));
  EXPECT_FALSE(terms_version_accepted(*state, "2026-02-16 "));
  EXPECT_FALSE(terms_version_accepted(*state, "2025-01-01"));
  EXPECT_EQ(state->preferences.terms->accepted_at, "anything the page sent");
}

// --- Reading the file -----------------------------------------------------------------------

TEST(PreferencesStore, UnusableFileGivesEmptyPreferencesAndStaysUntouched) {
  TempFolder temp;
  const auto path = temp / "preferences.json";
  // The hotkey as a number makes the whole parse fail, so even the valid-looking "extra" key is
  // not read.
  const std::string invalid = "{\"hotkey\":5,\"extra\":\"kept until the next save\"}";
  write_text(path, invalid);
  // Loading an unparsable file gives an empty record and must not rewrite the file. Its bytes stay
  // until a later save replaces them.
  auto state = load_preferences_at(path);
  EXPECT_EQ(state->preferences, UserPreferences{});
  EXPECT_EQ(read_text(path), invalid);

  // A missing file and a path that is a folder both read as an empty record rather than an error.
  EXPECT_EQ(read_preferences_file(temp / "missing.json"), UserPreferences{});
  EXPECT_EQ(read_preferences_file(temp.path()), UserPreferences{});  // a folder
}

// The writer only ever emits the three known keys, so "theme" is read past on load and dropped by
// the next save.
TEST(PreferencesStore, UnknownKeysAreGoneAfterTheNextSave) {
  TempFolder temp;
  const auto path = temp / "preferences.json";
  write_text(path, R"({"theme":"dark","hotkey":"Ctrl+Alt+K"})");
  auto state = load_preferences_at(path);
  EXPECT_EQ(state->preferences.hotkey, "Ctrl+Alt+K");
  ASSERT_TRUE(change_preference(*state, &UserPreferences::session_ttl_min,
                                std::optional<std::uint64_t>(480))
                  .ok());
  EXPECT_EQ(read_text(path),
            "{\n  \"terms\": null,\n  \"session_ttl_min\": 480,\n  \"hotkey\": \"Ctrl+Alt+K\"\n}");
}

// --- Failed writes --------------------------------------------------------------------------
// With POSIX error texts, limits and file modes; the Windows file replace has its own tests
// (tests/platform/windows).
#ifndef _WIN32

TEST(PreferencesStore, FolderThatCannotBeCreatedFailsAndRollsBack) {
  // A regular file sits where the parent folder should be, so creating the folder fails with the
  // platform's "Not a directory" text. Error texts take the form "<text> (os error N)".
  TempFolder temp;
  write_text(temp / "file", "x");
  auto state = load_preferences_at(temp / "file" / "preferences.json");
  // Set in memory without saving, so it shows what the rollback keeps.
  state->preferences.hotkey = "Ctrl+Alt+K";

  const auto saved = save_terms_acceptance(*state, "2026-02-16", "1");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Not a directory (os error 20)");
  // The failed call undoes only its own change, the terms. The hotkey set before the call stays.
  EXPECT_EQ(state->preferences, (UserPreferences{std::nullopt, std::nullopt, "Ctrl+Alt+K"}));
}

// The folder at the target's name must stay the folder's only entry, with no temporary file left
// beside it.
TEST(PreferencesStore, TargetThatIsAFolderFails) {
  TempFolder temp;
  std::filesystem::create_directory(temp / "preferences.json");
  const auto saved = save_preferences(temp / "preferences.json", UserPreferences{});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Is a directory (os error 21)");
  EXPECT_THAT(folder_entries(temp.path()), ::testing::ElementsAre("preferences.json"));
}

// Limits the size of files this process may write, which stops a write midway even for root.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered and the hard limit is kept, so the destructor can raise it
  // again. SIGXFSZ is ignored so that passing the limit makes the write fail with "File too large"
  // instead of killing the test process.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the limit and then the earlier signal handler.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_signal_);
  }
  // Copies are deleted so the saved limit and handler are restored exactly once.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_signal_)(int) = nullptr;
};

// A 16-byte limit is shorter than any full file (kEmptyFile alone is longer), so the rewrite stops
// partway. The old file must survive whole, the temporary file must be gone, and the hotkey change
// must be rolled back in memory.
TEST(PreferencesStore, WriteStoppedMidwayLeavesTheOldFileAndNoTemporaryFile) {
  TempFolder temp;
  const auto path = temp / "preferences.json";
  auto state = load_preferences_at(path);
  ASSERT_TRUE(save_terms_acceptance(*state, "2026-02-16", "1").ok());
  const std::string before = read_text(path);

  // Declared outside the block so the result survives after the limit is lifted at the block's
  // end, before any assertion writes output.
  Status<std::string> saved = Done{};
  {
    FileSizeLimit limit(16);
    saved = change_preference(*state, &UserPreferences::hotkey,
                              std::optional<std::string>("Ctrl+Alt+K"));
  }
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "File too large (os error 27)");
  EXPECT_EQ(read_text(path), before);
  EXPECT_THAT(folder_entries(temp.path()), ::testing::ElementsAre("preferences.json"));
  EXPECT_EQ(state->preferences.hotkey, std::nullopt);
  EXPECT_TRUE(terms_version_accepted(*state, "2026-02-16"));
}

// Root may write any file, so a root test process acts as the unprivileged user "nobody" for a
// while: the file-permission checks follow the effective ids.
class ActAsOrdinaryUser {
 public:
  static constexpr uid_t kNobody = 65534;
  // Acts only when running as root. The group is switched before the user, because once the
  // effective user is no longer root the group can no longer be changed.
  ActAsOrdinaryUser() {
    if (::geteuid() != 0) return;
    acting_ = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
    // If the group switch worked but the user switch failed, the group is set back to root.
    if (!acting_) static_cast<void>(::setegid(0));
  }
  ~ActAsOrdinaryUser() {
    // The user goes back first, because the group can only be restored while the effective user is
    // root again.
    if (acting_) static_cast<void>(::seteuid(0) == 0 && ::setegid(0) == 0);
  }
  ActAsOrdinaryUser(const ActAsOrdinaryUser&) = delete;
  ActAsOrdinaryUser& operator=(const ActAsOrdinaryUser&) = delete;
  // True when the process is not root, whether it never was or the switch above worked.
  [[nodiscard]] bool ordinary() const { return ::geteuid() != 0; }

 private:
  bool acting_ = false;
};

// The file is made read-only for everyone while the folder stays fully writable. The only thing
// that can refuse this save is the store's own refusal to replace a file it may not write.
TEST(PreferencesStore, ReadOnlyFileIsRefusedForOrdinaryUsers) {
  TempFolder temp;
  const auto path = temp / "preferences.json";
  auto state = load_preferences_at(path);
  ASSERT_TRUE(save_terms_acceptance(*state, "2026-02-16", "1").ok());
  const std::string before = read_text(path);
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  // The folder stays writable: replacing the file by a rename would work, and must not happen.
  std::filesystem::permissions(temp.path(), std::filesystem::perms::all);

  Status<std::string> saved = Done{};
  {
    ActAsOrdinaryUser user;
    // If root could not be dropped, this test cannot show the refusal and is skipped.
    if (!user.ordinary()) GTEST_SKIP() << "cannot act as an unprivileged user here";
    saved = change_preference(*state, &UserPreferences::hotkey,
                              std::optional<std::string>("Ctrl+Alt+K"));
  }
  ASSERT_FALSE(saved.ok());
  // The denied save must leave the file's bytes, the in-memory hotkey and the folder listing all
  // unchanged.
  EXPECT_EQ(saved.error(), "Permission denied (os error 13)");
  EXPECT_EQ(read_text(path), before);
  EXPECT_EQ(state->preferences.hotkey, std::nullopt);
  EXPECT_THAT(folder_entries(temp.path()), ::testing::ElementsAre("preferences.json"));
}

// --- Replacing the file keeps what the user set up around it ---------------------------------

TEST(PreferencesStore, ReplacingKeepsTheFileModeAndFollowsALink) {
  TempFolder temp;
  const auto real = temp / "real.json";
  write_text(real, "old");
  ::chmod(real.c_str(), 0600);
  std::filesystem::create_symlink(real, temp / "preferences.json");

  ASSERT_TRUE(save_preferences(temp / "preferences.json", UserPreferences{}).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "preferences.json"));
  EXPECT_EQ(read_text(real), kEmptyFile);
  struct stat info {};
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  // Masking with 07777 keeps the permission and special bits and drops the file-type bits.
  EXPECT_EQ(info.st_mode & 07777, 0600U);
}

// A link whose file does not exist yet (a dotfiles folder not synced in yet, say) is followed
// too: the file is created where it points, relative to the link's folder, and the link stays.
TEST(PreferencesStore, SavingThroughADanglingLinkCreatesItsTarget) {
  // The link target is relative, so it resolves against the link's folder, temp, and not the
  // working folder.
  TempFolder temp;
  std::filesystem::create_directory(temp / "dotfiles");
  std::filesystem::create_symlink("dotfiles/brisko.json", temp / "preferences.json");

  ASSERT_TRUE(save_preferences(temp / "preferences.json", UserPreferences{}).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "preferences.json"));
  EXPECT_EQ(read_text(temp / "dotfiles" / "brisko.json"), kEmptyFile);
}

#endif  // !_WIN32

}  // namespace
}  // namespace brisko
