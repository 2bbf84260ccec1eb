/*
 * Checks how a parsed accelerator is written as a portal trigger, and when a trigger the desktop
 * reports counts as a different hotkey. The first test parses each text and compares its trigger.
 * The second holds one parsed combination and checks which reported texts come back.
 */
#include "shell/gtk/shortcut_trigger.hpp"

#include <gtest/gtest.h>

namespace brisko::shell::gtk {
namespace {

TEST(ShortcutTrigger, WritesTheModifiersInTheXdgNotationBeforeTheKeysym) {
  const struct {
    const char* text;
    const char* trigger;
  } cases[] = {
      {"Alt+Shift+P", "ALT+SHIFT+p"},
      {"CommandOrControl+Shift+P", "CTRL+SHIFT+p"},
      {"Shift+Super+Alt+Control+F12", "CTRL+ALT+SHIFT+LOGO+F12"},
      {"Meta+Alt+Enter", "ALT+LOGO+Return"},
      {"Ctrl+Alt+,", "CTRL+ALT+comma"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    // ASSERT stops the test here, so a text that fails to parse is never dereferenced below.
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(shortcut_trigger(*parsed), c.trigger) << c.text;
  }
}

TEST(ShortcutTrigger, ABoundTriggerIsShownOnlyWhenItIsAnotherCombinationReadAsAHotkey) {
  const auto asked = parse_accelerator("Alt+Shift+P");
  ASSERT_TRUE(asked.ok());
  // A different combination comes back as the desktop wrote it: trimmed of surrounding spaces,
  // with its case kept.
  EXPECT_EQ(other_trigger("Meta+Shift+P", *asked), "Meta+Shift+P");
  EXPECT_EQ(other_trigger(" Ctrl+Alt+B ", *asked), "Ctrl+Alt+B");
  EXPECT_EQ(other_trigger("CTRL+ALT+b", *asked), "CTRL+ALT+b");
  // The same combination in another spelling, or a description that is no hotkey text.
  EXPECT_EQ(other_trigger("ALT+SHIFT+p", *asked), std::nullopt);
  EXPECT_EQ(other_trigger("Shift+Alt+P", *asked), std::nullopt);
  EXPECT_EQ(other_trigger("", *asked), std::nullopt);
  EXPECT_EQ(other_trigger("Press Ctrl and B", *asked), std::nullopt);
  EXPECT_EQ(other_trigger("\xE2\x8C\x83\xE2\x87\xA7P", *asked), std::nullopt);  // ⌃⇧P
}

}  // namespace
}  // namespace brisko::shell::gtk
