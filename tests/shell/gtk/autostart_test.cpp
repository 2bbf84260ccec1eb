/*
 * Exercises enabling, querying and disabling the login autostart entry inside a temporary folder
 * named after the process. The fixture builds one AutostartEntry rooted there and reads back the
 * file at entry().path(). The tests check the exact desktop-entry text that is written and an env
 * prefix for extra variables. They also check that Hidden=true counts as off, that a file at
 * former_path() counts until enabling replaces it or disabling removes it, that a blocked folder
 * is reported, and how desktop_exec_quote escapes a path.
 */
#include "shell/gtk/autostart.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace brisko::shell::gtk {
namespace {

namespace fs = std::filesystem;

class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at once apart, and remove_all clears whatever an
    // earlier test in this process left, so each test starts without the folder.
    dir_ = fs::temp_directory_path() / ("brisko-autostart-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Returns a fresh entry on every call, so a test can copy and change it. The second field is the
  // file name that path() puts under dir_/autostart, as the first test checks.
  AutostartEntry entry() const {
    return {dir_,     "app.brisko.desktop.desktop", "brisko.desktop",
            "Brisko", "/opt/brisko/brisko",         {}};
  }
  std::string file_text() const {
    std::ifstream in(entry().path());
    // Reads the whole file into one string; a missing file gives an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path dir_;
};

TEST_F(Autostart, EnableWritesAnEntryDisableRemovesIt) {
  // Before anything is written, no file exists and the entry reads as disabled.
  EXPECT_FALSE(*autostart_enabled(entry()));
  ASSERT_TRUE(enable_autostart(entry()).ok());
  EXPECT_TRUE(*autostart_enabled(entry()));
  EXPECT_EQ(entry().path(), dir_ / "autostart" / "app.brisko.desktop.desktop");
  EXPECT_EQ(file_text(),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Brisko\n"
            "Exec=\"/opt/brisko/brisko\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  ASSERT_TRUE(enable_autostart(entry()).ok());  // again: still one entry
  ASSERT_TRUE(disable_autostart(entry()).ok());
  EXPECT_FALSE(*autostart_enabled(entry()));
  EXPECT_TRUE(disable_autostart(entry()).ok());  // nothing to remove is no error
}

TEST_F(Autostart, TheEntryCarriesTheCliPathTheProgramWasGiven) {
  // Started by scripts/run.sh with a CLI of its own, the program must find it again at login.
  AutostartEntry with_cli = entry();
  // The space in the value checks that the whole NAME=value pair after env is quoted as one
  // argument.
  with_cli.environment = {{"BRISKO_BW_PATH", "/home/a b/.local/share/bw"}};
  ASSERT_TRUE(enable_autostart(with_cli).ok());
  EXPECT_NE(file_text().find("\nExec=env \"BRISKO_BW_PATH=/home/a b/.local/share/bw\" "
                             "\"/opt/brisko/brisko\"\n"),
            std::string::npos)
      << file_text();
  EXPECT_TRUE(*autostart_enabled(with_cli));
}

TEST_F(Autostart, AnEntrySwitchedOffCountsAsDisabled) {
  fs::create_directories(entry().path().parent_path());
  // Written by hand, not through enable_autostart, so only the Hidden key decides the answer.
  std::ofstream(entry().path()) << "[Desktop Entry]\nType=Application\nHidden=true\n";
  EXPECT_FALSE(*autostart_enabled(entry()));
}

// An earlier release named the entry after the package: it still counts, until enabling replaces
// it or disabling removes it.
TEST_F(Autostart, AnEntryOfTheFormerNameCountsUntilReplacedOrRemoved) {
  const auto write_former = [&](const char* text) {
    fs::create_directories(entry().former_path().parent_path());
    std::ofstream(entry().former_path()) << text;
  };
  struct Case {
    const char* former;
    bool enabled;
  };
  // A former entry without Hidden counts as on, and one with Hidden=true counts as off; in both
  // cases disabling must delete it.
  for (const Case& c : {Case{"[Desktop Entry]\nType=Application\nExec=brisko\n", true},
                        Case{"[Desktop Entry]\nType=Application\nHidden=true\n", false}}) {
    SCOPED_TRACE(c.former);
    write_former(c.former);
    EXPECT_EQ(*autostart_enabled(entry()), c.enabled);
    EXPECT_TRUE(fs::exists(entry().former_path()));  // asking changes nothing
    ASSERT_TRUE(disable_autostart(entry()).ok());
    EXPECT_FALSE(fs::exists(entry().former_path()));
    EXPECT_FALSE(*autostart_enabled(entry()));
  }
  write_former("[Desktop Entry]\nType=Application\nExec=brisko\n");
  ASSERT_TRUE(enable_autostart(entry()).ok());
  EXPECT_FALSE(fs::exists(entry().former_path()));  // or the program would start twice
  EXPECT_TRUE(*autostart_enabled(entry()));
  // The new entry is the one that counts.
  write_former("[Desktop Entry]\nType=Application\nHidden=true\n");
  // Once the new file exists, a former file saying Hidden=true does not turn the answer off.
  EXPECT_TRUE(*autostart_enabled(entry()));
}

TEST_F(Autostart, AnUnwritableFolderIsReported) {
  fs::create_directories(dir_);
  // A regular file at dir_/autostart keeps the folder from being made, and enable_autostart must
  // report that through its status.
  std::ofstream(dir_ / "autostart") << "a file where the folder should be";
  EXPECT_FALSE(enable_autostart(entry()).ok());
}

TEST(DesktopExec, QuotesThePathByTheDesktopEntryRules) {
  EXPECT_EQ(desktop_exec_quote("/usr/bin/brisko"), R"("/usr/bin/brisko")");
  EXPECT_EQ(desktop_exec_quote("/a b/c"), R"("/a b/c")");
  EXPECT_EQ(desktop_exec_quote(R"(/x"y)"), R"("/x\\"y")");
  EXPECT_EQ(desktop_exec_quote("/x$y`z"), R"("/x\\$y\\`z")");
  EXPECT_EQ(desktop_exec_quote(R"(/x\y)"), R"("/x\\\\y")");
  EXPECT_EQ(desktop_exec_quote("/100%"), R"("/100%%")");
}

}  // namespace
}  // namespace brisko::shell::gtk
