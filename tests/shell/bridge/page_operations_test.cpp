/*
 * Checks the page operation table and is_call_granted. Each table entry carries an operation name
 * and a bitmask of the windows (main, settings, terms) allowed to call it. is_call_granted matches
 * the name exactly, needs the app's own origin and a known label, and for the URL opener also
 * matches the whole URL against glob allow patterns. glob_matches is tested on its own at the end.
 */
#include "shell/bridge/page_operations.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace brisko::shell::bridge {
namespace {

// Counts the entries whose window mask shares any bit with mask.
std::size_t count_for(std::uint8_t mask) {
  std::size_t n = 0;
  for (const PageOperation& g : page_operations()) n += (g.windows & mask) != 0 ? 1 : 0;
  return n;
}

// Names must be unique, and every entry must reach at least one window. The fixed counts make any
// added or dropped grant fail here.
TEST(PageOperationGrants, TableHoldsEachOperationOnceWithThePerWindowCounts) {
  std::set<std::string_view> names;
  for (const PageOperation& g : page_operations()) {
    EXPECT_TRUE(names.insert(g.operation).second) << g.operation;
    EXPECT_NE(g.windows, 0) << g.operation;
  }
  // 117 - 113 leaves 4 entries without the main bit. The next test shows four such operations
  // refused on main: window:destroy and the three autostart ones.
  EXPECT_EQ(page_operations().size(), 117U);
  EXPECT_EQ(count_for(kGrantMain), 113U);
  EXPECT_EQ(count_for(kGrantSettings), 94U);
  EXPECT_EQ(count_for(kGrantTerms), 94U);
}

// The expected answer for one operation on each of the three window labels.
struct CallCase {
  const char* operation;
  bool main;
  bool settings;
  bool terms;
};

TEST(PageOperationGrants, AllowsPerLabelWhatTheTableNames) {
  const CallCase cases[] = {
      {"app:version", true, true, true},
      {"app:name", true, true, true},
      {"event:emit", true, true, true},
      {"event:listen", true, true, true},
      {"window:inner_size", true, true, true},
      {"window:scale_factor", true, true, true},
      {"window:hide", true, true, true},
      {"window:set_size", true, false, false},
      {"window:show", true, false, false},
      {"window:set_focus", true, false, false},
      {"window:start_dragging", true, false, true},
      {"window:close", true, false, true},
      {"window:destroy", false, false, true},
      {"clipboard:write_text", true, false, false},
      {"notification:notify", true, false, false},
      {"autostart:enable", false, true, false},
      {"autostart:disable", false, true, false},
      {"autostart:is_enabled", false, true, false},
      // never granted: hotkeys, other clipboard uses, window set-up, opening paths
      {"global_shortcut:register", false, false, false},
      {"global_shortcut:unregister_all", false, false, false},
      {"clipboard:read_text", false, false, false},
      {"clipboard:clear", false, false, false},
      {"window:center", false, false, false},
      {"window:set_always_on_top", false, false, false},
      {"window:create", false, false, false},
      {"opener:open_path", false, false, false},
      // exact names only
      {"Window:hide", false, false, false},
      {"window:hide ", false, false, false},
      {"window:", false, false, false},
      {"", false, false, false},
  };
  for (const CallCase& c : cases) {
    // The call is built from the operation, the window label, whether it comes from the app's
    // origin, and an optional URL.
    EXPECT_EQ(is_call_granted({c.operation, "main", true, {}}), c.main) << c.operation;
    EXPECT_EQ(is_call_granted({c.operation, "settings", true, {}}), c.settings) << c.operation;
    EXPECT_EQ(is_call_granted({c.operation, "terms", true, {}}), c.terms) << c.operation;
  }
}

// A call not from the app's origin is refused everywhere, even for main. A label must match
// exactly, so "Main" and "main " get nothing.
TEST(PageOperationGrants, OtherOriginsAndUnknownLabelsGetNothing) {
  for (const PageOperation& g : page_operations()) {
    for (const char* label : {"main", "settings", "terms"}) {
      EXPECT_FALSE(is_call_granted({g.operation, label, false, {"https://x"}})) << g.operation;
    }
    for (const char* label : {"Main", "", "main ", "other"}) {
      EXPECT_FALSE(is_call_granted({g.operation, label, true, {"https://x"}})) << g.operation;
    }
  }
}

TEST(PageOperationGrants, UrlOpenerAdmitsOnlyTheAllowListOnTheWholeUrl) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.com/a?b#c", true},
      {"http://localhost:8080/", true},
      {"https://", true},
      {"mailto:someone@example.com", true},
      {"tel:+4912345", true},
      {"HTTPS://example.com", false},  // letter case counts
      {"Mailto:a@b", false},
      {"ftp://example.com/file", false},
      {"file:///etc/passwd", false},
      {"/etc/passwd", false},
      {"javascript:alert(1)", false},
      {" https://example.com", false},  // the whole URL must match
      {"xhttps://example.com", false},
      {"https:/example.com", false},
      {"", false},
  };
  for (const char* label : {"main", "settings", "terms"}) {
    for (const auto& c : cases) {
      EXPECT_EQ(is_call_granted({kOpenUrlOperation, label, true, c.url}), c.allowed)
          << label << " " << c.url;
    }
    // With no URL at all, the opener is refused.
    EXPECT_FALSE(is_call_granted({kOpenUrlOperation, label, true, {}}));
  }
  ASSERT_EQ(url_allow_patterns().size(), 4U);
  EXPECT_EQ(url_allow_patterns()[0], "mailto:*");
  EXPECT_EQ(url_allow_patterns()[3], "https://*");
}

// '*' matches any run of characters, including '/' and nothing at all. The pattern must cover the
// whole text, so "a*c" fails on "abcd" because the 'd' is left over.
TEST(PageOperationGrants, GlobStarMatchesAnyRunIncludingSlashes) {
  EXPECT_TRUE(glob_matches("a*c", "abbbc"));
  EXPECT_TRUE(glob_matches("a*c", "ac"));
  EXPECT_TRUE(glob_matches("a*/*c", "a/b/c/c"));
  EXPECT_TRUE(glob_matches("*", ""));
  EXPECT_FALSE(glob_matches("a*c", "abcd"));
  EXPECT_FALSE(glob_matches("abc", "ab"));
  EXPECT_FALSE(glob_matches("", "a"));
}

}  // namespace
}  // namespace brisko::shell::bridge
