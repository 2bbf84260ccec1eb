// The settings window on the test desktop: a window the user cannot resize, so whatever a page
// shows (an inline notice above the cards) must fit inside it.

#include <gtest/gtest.h>
#include <unistd.h>

#include "desktop_app.hpp"
#include "fake_bw/fake_bw.hpp"

namespace brisko::testing {
namespace {

namespace fs = std::filesystem;

TEST(SettingsDisplayTest, WithANoticeShownTheLastCardStaysInsideTheWindow) {
  const fs::path home = fs::temp_directory_path() / ("bs-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  {
    FakeBw fake;
    fake.otherwise(FakeBwResponse{"", "not scripted", 1});
    DesktopApp app(home);
    DesktopApp::Options options;
    options.preferences = kTermsAcceptedPreferences;
    app.start(options);
    ASSERT_TRUE(app.wait_event("page-loaded", "main", kStartDeadline)) << app.activity();
    ASSERT_EQ(app.eval("main", "return await window.__BRISKO__.invoke('open_settings');")["ok"],
              true);
    ASSERT_TRUE(app.wait_event("page-loaded", "settings", kStartDeadline)) << app.activity();

    // The notice as the page shows it (a message, the dismiss button, the hidden class gone),
    // with a failure text of two lines; then where the last card ends.
    const std::string where =
        "const card = document.querySelector('.settings-cta').closest('.settings-card')"
        ".getBoundingClientRect();"
        "const notice = document.getElementById('settings-error').getBoundingClientRect();"
        "return {card: card.bottom, notice: notice.height, view: innerHeight,"
        " scroll: document.scrollingElement.scrollHeight};";
    // The page has made its notice area once the area holds its message element.
    Json without;
    for (int i = 0; i < 300 && !without.is_object(); ++i) {
      without = app.eval("settings",
                         "if (!document.querySelector('#settings-error .inline-notice__message'))"
                         " return null;" +
                             where)["value"];
      if (!without.is_object()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(without.is_object()) << without.dump();
    EXPECT_LE(without["card"].get<double>(), without["view"].get<double>());
    const Json with = app.eval(
        "settings",
        "const n = document.getElementById('settings-error');"
        "n.querySelector('.inline-notice__message').textContent = 'Failed to update the session"
        " timeout: the preferences file could not be written. Try again.';"
        "n.classList.remove('is-hidden'); n.setAttribute('role', 'alert');"
        "await new Promise((r) => requestAnimationFrame(() => r()));" +
            where)["value"];
    ASSERT_TRUE(with.is_object()) << with.dump();
    EXPECT_GT(with["notice"].get<double>(), 40.0) << "the notice did not show";
    EXPECT_LE(with["card"].get<double>(), with["view"].get<double>())
        << "the card of \"Feedback & Support\" is pushed out of the window: " << with.dump();
  }
  fs::remove_all(home);
}

}  // namespace
}  // namespace brisko::testing
