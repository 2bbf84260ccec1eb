/*
 * Checks parse_accelerator, which splits a "+"-separated text into a modifier bitmask and exactly
 * one key name. The first test covers the modifier names and key spellings it accepts. The second
 * covers texts it must refuse.
 */
#include "shell/accelerator/accelerator.hpp"

#include <gtest/gtest.h>

namespace brisko::shell {
namespace {

// Several names share one modifier bit. CommandOrControl maps to Control, and Cmd, Command and
// Meta map to Super. Option maps to Alt. Letters become lower-case keysyms, and KeyP, Digit5 and
// ArrowUp map to the plain key. Spaces around parts are dropped, and a repeated modifier simply
// sets its bit again.
TEST(Accelerator, ParsesModifiersAndOneKey) {
  const struct {
    const char* text;
    std::uint8_t modifiers;
    const char* keysym;
  } cases[] = {
      {"Alt+Shift+P", kModAlt | kModShift, "p"},
      {"CommandOrControl+Shift+P", kModControl | kModShift, "p"},
      {"CmdOrCtrl+Shift+P", kModControl | kModShift, "p"},
      {"ctrl+alt+delete", kModControl | kModAlt, "Delete"},
      {"Control+Option+Space", kModControl | kModAlt, "space"},
      {"Super+Shift+K", kModSuper | kModShift, "k"},
      {"Meta+Alt+1", kModSuper | kModAlt, "1"},
      {"Cmd+Shift+F12", kModSuper | kModShift, "F12"},
      {"Command+Alt+Enter", kModSuper | kModAlt, "Return"},
      {"SHIFT+ALT+KeyP", kModShift | kModAlt, "p"},
      {"Alt+Shift+Digit5", kModAlt | kModShift, "5"},
      {" Alt + Shift + P ", kModAlt | kModShift, "p"},
      {"Alt+Shift+ArrowUp", kModAlt | kModShift, "Up"},
      {"Alt+Shift+,", kModAlt | kModShift, "comma"},
      {"Alt+Alt+P", kModAlt, "p"},
      {"F5", 0, "F5"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed->keysym, c.keysym) << c.text;
  }
}

// Refused texts: no key, two keys, an empty part, F-keys outside F1 to F24, a non-ASCII key, and
// an unknown modifier name.
TEST(Accelerator, RefusesTextsWithoutExactlyOneKnownKey) {
  for (const char* text :
       {"", "Alt+Shift", "Alt+Shift+P+Q", "Alt++P", "Alt+Shift+", "+P", "Alt+Shift+NoSuchKey",
        "Alt+Shift+F0", "Alt+Shift+F25", "Alt+Shift+é", "Hyper+P"}) {
    EXPECT_FALSE(parse_accelerator(text).ok()) << text;
  }
}

}  // namespace
}  // namespace brisko::shell
